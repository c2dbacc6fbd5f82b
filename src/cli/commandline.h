#pragma once

#include "buffer/fileformat.h"
#include "link/chipmemory.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One step of an avrdude-style line, -U memory:op:file[:format].
struct MemoryStep {
    enum class Op { Read, Write, Verify };
    // "flash", "eeprom", "lock", "fuse", "lfuse", "hfuse", "efuse",
    // "calibration" or "signature"; as typed until the line is read whole, since a prefix
    // names a memory of the chip (-p) when it names only one.
    QString memory;
    MemoryKind kind = MemoryKind::Flash;  // the named memory's, once the line is read whole
    Op op = Op::Read;
    QString file;  // a path, "-" for standard output or input; for immediate the values as typed
    // The file's format by its letter; none: detected (a for w and v).
    std::optional<FileFormat> format;
    bool immediate = false;  // m: the values on the line, not a file
    QByteArray values;       // immediate: the bytes given
};

// What the command line asks of a run: the window (with perhaps a port for
// this run), or chip work without a window.
struct CommandLine {
    bool help = false;
    bool version = false;
    std::optional<QString> port;      // the port for this run; the stored one stays
    std::optional<QString> openFile;  // the window opens with this image file loaded
    QString error;                    // not empty when the line cannot be used

    // Chip work; any of these runs the program without a window.
    std::optional<QString> readFile;       // "-": standard output
    std::optional<FileFormat> readFormat;  // else by the file's name
    bool erase = false;
    std::optional<QString> writeFile;
    bool verify = false;  // against the written file
    std::optional<QString> verifyFile;
    std::optional<quint8> maxBlank;
    bool programAll = false;
    std::optional<quint8> writeWait;
    std::optional<quint32> lineDelay;  // microseconds after each line change
    std::optional<QString> chip;       // the chip that must be found
    bool force = false;                // program a chip of unknown signature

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

    // --program: everything the file holds, in a safe order; its fuse data
    // only with --fuses.
    std::optional<QString> programFile;
    bool programFuses = false;

    // An avrdude-style line (-p PART -P PORT -U ...): its steps in the
    // order given, after one erase (-e, or when a step writes the flash,
    // unless -D); every write verified unless -V. Without -U steps it
    // identifies the chip. -p sets chip, -P port, -F force, -i lineDelay.
    bool memoryStepLine = false;
    QList<MemoryStep> memorySteps;
    bool noAutoErase = false;  // -D
    bool noVerify = false;     // -V
    int quiet = 0;             // -q, each: less output
    int verbose = 0;           // -v, each: more output
    QStringList notes;         // one line each, printed before the run (-b, -B)

    bool chipWork() const
    {
        return memoryStepLine || programFile || readFile || erase || writeFile || verify || verifyFile || eepromReadFile
            || eepromWriteFile || eepromVerify || eepromVerifyFile || lock || lockRead || fuseRead
            || !fuseWrites.isEmpty();
    }

    // The texts --help and --version print, and the usage after an error.
    static QString helpText();
    // The part of it on the avrdude-style line, after whose errors it is
    // printed.
    static QString avrdudeStyleHelp();
    static QString versionText();
};

// Reads the arguments (the program's name first). Needs no application
// object, so that --help and --version answer without a display.
CommandLine parseCommandLine(const QStringList &arguments);
