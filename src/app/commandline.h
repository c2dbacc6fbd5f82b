#pragma once

#include "buffer/imagefile.h"

#include <QString>
#include <QList>
#include <QStringList>

#include <optional>

// What the command line asks of a run: the window (with perhaps a port for
// this run), or chip work without a window.
struct CommandLine {
    bool help = false;
    bool version = false;
    std::optional<QString> port;  // the port for this run; the stored one stays
    std::optional<QString> openFile;  // the window opens with this image file loaded
    QString error;                // not empty when the line cannot be used

    // Chip work; any of these runs the program without a window.
    std::optional<QString> readFile;  // "-": standard output
    std::optional<ImageFormat> readFormat;  // else by the file's name
    bool erase = false;
    std::optional<QString> writeFile;
    bool verify = false;  // against the written file
    std::optional<QString> verifyFile;
    std::optional<quint8> maxBlank;
    bool programAll = false;
    std::optional<quint8> writeWait;
    std::optional<quint32> lineDelay;  // microseconds after each line change
    std::optional<QString> chip;  // the chip that must be found
    bool force = false;           // program a chip of unknown signature

    // The EEPROM: its files, and whether an erase keeps what it holds.
    std::optional<QString> eepromReadFile;  // "-": standard output
    std::optional<QString> eepromWriteFile;
    bool eepromVerify = false;  // against the written file
    std::optional<QString> eepromVerifyFile;
    bool keepEeprom = false;

    // Lock and fuse bits.
    std::optional<int> lock;  // the mode to set last, 1 to 3
    bool lockRead = false;
    bool fuseRead = false;
    struct FuseWrite {
        QString name;
        quint8 value;
    };
    QList<FuseWrite> fuseWrites;

    bool chipWork() const
    {
        return readFile || erase || writeFile || verify || verifyFile || eepromReadFile || eepromWriteFile
            || eepromVerify || eepromVerifyFile || lock || lockRead || fuseRead || !fuseWrites.isEmpty();
    }

    // The texts --help and --version print, and the usage after an error.
    static QString helpText();
    static QString versionText();
};

// Reads the arguments (the program's name first). Needs no application
// object, so that --help and --version answer without a display.
CommandLine parseCommandLine(const QStringList &arguments);
