#pragma once

#include "buffer/fileformat.h"
#include "core/wiring.h"
#include "link/chipmemory.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One step of a run on a chip's memory: a -U memory:op:file[:format] step,
// or what a long option asks for, turned into the same steps.
struct MemoryStep {
    enum class Op {
        Read,     // into a file
        Write,    // from a file or values
        Verify,   // against a file or values; without either, against what the
                  // memory's last write step wrote
        Show,     // read and printed bit by bit on the step lines
        Erase,    // Chip Erase: no memory
        Keep,     // read before the erase, to be put back (the EEPROM)
        PutBack,  // what Keep read written back, even after a stop
    };
    // "flash", "eeprom", "lock", "fuse", "lfuse", "hfuse", "efuse",
    // "calibration" or "signature"; as typed until the line is read whole,
    // since a prefix names a memory of the chip (-p) when it names only one.
    // A fuse byte may go by the chip's name of it ("low"); empty in a fuse
    // step: every fuse byte (the file's by index for a write).
    QString memory;
    MemoryKind kind = MemoryKind::Flash;  // the named memory's, once the line is read whole
    Op op = Op::Read;
    QString file;  // a path, "-" for standard output or input; for immediate the values as typed
    // The file's format by its letter; none: detected (a for w and v).
    std::optional<FileFormat> format;
    bool immediate = false;  // m: the values on the line, not a file
    QByteArray values;       // immediate: the bytes given

    // What the long options add. What its lines and refusals name the step
    // by; empty: its -U text.
    QString label;
    std::optional<int> lockMode;  // a lock write of LB1 and LB2 alone
    // The step is left out when its file holds nothing for the memory (an
    // image's EEPROM, lock or fuse data), or a lock byte that locks nothing.
    bool ifFileHolds = false;
    bool withheld = false;  // the file's data are not written, and a line says so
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
    const AdapterWiring *adapter = &ponyserWiring();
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

    // --program: everything the file holds, in a safe order; its fuse data
    // only with --fuses.
    std::optional<QString> programFile;
    bool programFuses = false;

    // An avrdude-style line (-p PART -P PORT -U ...): its steps in the
    // order given, after one erase (-e, or when a step writes the flash,
    // unless -D); every write verified unless -V. Without -U steps it
    // identifies the chip. -p sets chip, -P port, -F force, -i lineDelay, -c adapter.
    // The long options' chip work is turned into such steps too
    // (longOptionSteps).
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
