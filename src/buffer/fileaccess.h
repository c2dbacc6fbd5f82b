#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The program's access to files. Every failure raises a PlatformError with
// the text for the system's error number: "Datei nicht gefunden", "Ungültiger
// Dateiname" (also for a missing directory and an empty name), "Zu viele
// Dateien geöffnet", "Dateizugriff verweigert" (also a read-only file
// system) and "I/O-Fehler %d" for every other number.

// A file opened for reading; closed at the latest when it goes.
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

// A file written as a whole or not at all. The bytes go into a new file
// beside the target, which takes the target's place (and permissions) only
// at commit; until then, and after any failure, the target stays as it was.
// A link as the target has the file it leads to replaced. A device or pipe
// as the target is written directly: it has no content to keep.
class ReplacingFile {
public:
    // Fails here when the target could not be replaced.
    explicit ReplacingFile(const QString &path);
    // Without a commit the new file is removed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    void write(QByteArrayView bytes);
    void commit();

private:
    void createBeside();

    QByteArray target_;
    QByteArray temporary_;  // empty when the target is written directly
    int fd_ = -1;
};
