#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The program's access to files. Every failure raises a PlatformError with
// the text for the system's error number: "Datei nicht gefunden", "Ungültiger
// Dateiname" (also for a missing directory and an empty name), "Zu viele
// Dateien geöffnet", "Dateizugriff verweigert" (also a read-only file
// system) and "I/O-Fehler %d" for every other number.

// A regular file opened for reading; closed at the latest when it goes. A
// directory raises "I/O-Fehler 21", any other file that is not a regular
// one (a device, a pipe) "Keine reguläre Datei", before anything is read.
class InputFile {
public:
    explicit InputFile(const QString &path);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Up to size bytes; 0 at the end of the file.
    qsizetype read(char *buffer, qsizetype size);
    void close();

private:
    QByteArray path_;
    int fd_ = -1;
};

// The file's first `count` bytes, all of them when it has fewer.
QByteArray readFileStart(const QString &path, qsizetype count);

// A file written as a whole or not at all. The bytes go into a new file
// beside the target, which takes the target's place (and permissions) only
// at commit; until then, and after any failure, the target stays as it was.
// A link as the target has the file it leads to replaced. A device or a
// pipe as the target is refused with "Keine reguläre Datei" before it is
// opened (a pipe without a reader would hold the open for good), unless
// the caller asks for it to be written directly: a name given on purpose,
// as on a command line.
//
// A target that a new file cannot replace whole is written in place: one
// with another owner, more than one hard link or an access control list,
// and a writable one in a directory where no new file can be made. Its
// owner, links and permissions stay; a failure part-way can leave it
// half written.
class ReplacingFile {
public:
    enum class OtherTargets { Refuse, WriteDirectly };

    // Fails here when the target could not be replaced.
    explicit ReplacingFile(const QString &path, OtherTargets others = OtherTargets::Refuse);
    // Without a commit the new file is removed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    void write(QByteArrayView bytes);
    void commit();

private:
    // The new file beside the target (beside_); 0 or the error number.
    int createBeside();

    QByteArray target_;
    QByteArray temporary_;  // empty when the target is written directly
    int fd_ = -1;
    int beside_ = -1;
    bool inPlace_ = false;  // a regular target written where it is
    qint64 written_ = 0;
};
