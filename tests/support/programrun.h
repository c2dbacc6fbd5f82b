#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The program itself, run as a user runs it: a process of its own with an
// empty settings store of its own, and simulated chips that keep their
// flash and show their lines in a directory of their own (so that a test
// sees what the chip holds before and after a run).
class ProgramRunner {
public:
    struct Run {
        int status = -1;  // -1: it did not end by itself in time
        QString out;
        QString err;
    };
    enum class Display { None, Offscreen, Unset };

    // Starts the program: without a display for the command line (a window
    // would fail), offscreen for the window, or, as on a machine without a
    // desktop, with neither a display nor a Qt platform named.
    void start(QProcess &program, const QStringList &arguments, Display display = Display::None) const;
    // Waits for the end of a started program and takes what it printed.
    static Run finished(QProcess &program);
    // Starts the program without a display and waits for its end.
    Run run(const QStringList &arguments) const;

    // The settings file the program reads (a QSettings file in IniFormat).
    QString settingsFile() const;
    // Where the simulated chips keep their files (FERROWICK_SIM_DIR), for
    // another programmer on the same chips.
    QString chipDirectory() const { return chips_.path(); }

    // A simulated chip's files: its flash (each word low byte first) and
    // its EEPROM as raw bytes, and the state of its RESET ("low", "high")
    // or port ("open", "closed"); empty while the chip was never used.
    QByteArray chipFlash(const QString &chip) const { return chipBytes(chip, ".flash"); }
    void setChipFlash(const QString &chip, const QByteArray &bytes) const { setChipBytes(chip, ".flash", bytes); }
    QByteArray chipEeprom(const QString &chip) const { return chipBytes(chip, ".eeprom"); }
    void setChipEeprom(const QString &chip, const QByteArray &bytes) const { setChipBytes(chip, ".eeprom", bytes); }
    // Its lock and fuse bytes, one byte each; empty while never used.
    QByteArray chipLock(const QString &chip) const { return chipBytes(chip, ".lock"); }
    void setChipLock(const QString &chip, quint8 lock) const { setChipBytes(chip, ".lock", QByteArray(1, char(lock))); }
    QByteArray chipFuse(const QString &chip) const { return chipBytes(chip, ".fuse"); }
    void setChipFuse(const QString &chip, quint8 fuse) const { setChipBytes(chip, ".fuse", QByteArray(1, char(fuse))); }
    QString chipReset(const QString &chip) const { return chipText(chip, ".reset"); }
    QString chipPort(const QString &chip) const { return chipText(chip, ".port"); }

private:
    QString chipFile(const QString &chip, const char *suffix) const;
    QByteArray chipBytes(const QString &chip, const char *suffix) const;
    void setChipBytes(const QString &chip, const char *suffix, const QByteArray &bytes) const;
    QString chipText(const QString &chip, const char *suffix) const;

    QTemporaryDir home_;
    QTemporaryDir chips_;
};
