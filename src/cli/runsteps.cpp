/*
 * Turns either style of command line into one ordered list of memory steps. avrdudeLineSteps keeps
 * the -U steps in their given order, adding one erase before them and a verify after each flash or
 * EEPROM write. longOptionSteps builds its list in a fixed order from the long options' flags and
 * files. In that order the reads run before the erase, and the fuse and lock writes come after
 * every verify.
 */
#include "cli/runsteps.h"

#include "buffer/hexword.h"

namespace {

using Op = MemoryStep::Op;

// Fills only the five fields it is given; every other field keeps MemoryStep's default.
MemoryStep step(const QString &memory, MemoryKind kind, Op op, const QString &file = {}, const QString &label = {})
{
    MemoryStep made;
    made.memory = memory;
    made.kind = kind;
    made.op = op;
    made.file = file;
    made.label = label;
    return made;
}

const QString Flash = QStringLiteral("flash");
const QString Eeprom = QStringLiteral("eeprom");
const QString Lock = QStringLiteral("lock");

}  // namespace

QList<MemoryStep> avrdudeLineSteps(const CommandLine &line)
{
    QList<MemoryStep> steps;
    const bool writesFlash = std::any_of(line.memorySteps.begin(), line.memorySteps.end(), [](const MemoryStep &s) {
        return s.op == Op::Write && s.kind == MemoryKind::Flash;
    });
    // There is one erase for the whole line: -e forces it, and any flash write brings it unless -D
    // (noAutoErase) is given.
    if (line.erase || (writesFlash && !line.noAutoErase))
        steps << step({}, MemoryKind::Flash, Op::Erase);
    for (const MemoryStep &given : line.memorySteps) {
        steps << given;
        const bool cells = given.kind == MemoryKind::Flash || given.kind == MemoryKind::Eeprom;
        if (given.op == Op::Write && cells && !line.noVerify) {
            // The verify copies the write but drops its file and its immediate data, so it has no
            // data of its own and checks what the write before it wrote. Its label names that
            // write: memory "flash" and file "main.hex" give "flash:w:main.hex".
            MemoryStep verify = given;
            verify.op = Op::Verify;
            verify.file.clear();
            verify.immediate = false;
            verify.label = QStringLiteral("%1:w:%2").arg(given.memory, given.file);
            steps << verify;
        }
    }
    return steps;
}

QList<MemoryStep> longOptionSteps(const CommandLine &line)
{
    QList<MemoryStep> steps;
    if (line.lockRead)
        steps << step(Lock, MemoryKind::Lock, Op::Show, {}, QStringLiteral("--lock-read"));
    if (line.fuseRead)
        steps << step({}, MemoryKind::Fuse, Op::Show, {}, QStringLiteral("--fuse-read"));
    if (line.readFile) {
        MemoryStep read = step(Flash, MemoryKind::Flash, Op::Read, *line.readFile, QStringLiteral("read"));
        read.format = savedFormat(*line.readFile, line.readFormat, FileMemory::Flash);
        steps << read;
    }
    if (line.eepromReadFile) {
        MemoryStep read = step(Eeprom, MemoryKind::Eeprom, Op::Read, *line.eepromReadFile,
                               QStringLiteral("eeprom read"));
        // Intel HEX to standard output, where raw bytes would be no use to read.
        read.format = savedFormat(*line.eepromReadFile,
                                  read.file == QStringLiteral("-") ? std::optional(FileFormat::IntelHex) : std::nullopt,
                                  FileMemory::Eeprom);
        steps << read;
    }
    if (line.keepEeprom)
        steps << step(Eeprom, MemoryKind::Eeprom, Op::Keep, {}, QStringLiteral("--keep-eeprom"));
    // An erase comes with -e or --program, after the reads and after the EEPROM is kept.
    if (line.erase || line.programFile)
        steps << step({}, MemoryKind::Flash, Op::Erase);

    // The --program file wins over the --write file when both are given.
    const std::optional<QString> flashFile = line.programFile ? line.programFile : line.writeFile;
    if (flashFile)
        steps << step(Flash, MemoryKind::Flash, Op::Write, *flashFile, *flashFile);
    if (line.eepromWriteFile) {
        steps << step(Eeprom, MemoryKind::Eeprom, Op::Write, *line.eepromWriteFile, *line.eepromWriteFile);
    } else if (line.programFile) {
        // Without an EEPROM file of its own, --program writes the EEPROM from its own file; the
        // step is marked ifFileHolds, as that file may hold no EEPROM data.
        MemoryStep write = step(Eeprom, MemoryKind::Eeprom, Op::Write, *line.programFile, *line.programFile);
        write.ifFileHolds = true;
        steps << write;
    }
    // A file that holds EEPROM data refuses --keep-eeprom before the chip is touched.
    if (line.keepEeprom)
        steps << step(Eeprom, MemoryKind::Eeprom, Op::PutBack, {}, QStringLiteral("--keep-eeprom"));

    if (line.verifyFile)
        steps << step(Flash, MemoryKind::Flash, Op::Verify, *line.verifyFile, *line.verifyFile);
    else if (line.verify || line.programFile)
        steps << step(Flash, MemoryKind::Flash, Op::Verify, {}, *flashFile);
    if (line.eepromVerifyFile)
        steps << step(Eeprom, MemoryKind::Eeprom, Op::Verify, *line.eepromVerifyFile, *line.eepromVerifyFile);
    else if (line.eepromVerify || line.programFile || line.keepEeprom)
        steps << step(Eeprom, MemoryKind::Eeprom, Op::Verify);

    for (const CommandLine::FuseWrite &write : line.fuseWrites) {
        // Each --fuse-write is an immediate step that carries its one byte in values, so it needs
        // no file.
        MemoryStep fuse = step(write.name, MemoryKind::Fuse, Op::Write, {},
                               QStringLiteral("--fuse-write %1=0x%2").arg(write.name, hexText(write.value, 2)));
        fuse.immediate = true;
        fuse.values = QByteArray(1, char(write.value));
        steps << fuse;
    }
    if (line.programFile) {
        // The empty memory name makes this an every-fuse step; it is withheld unless --fuses
        // (programFuses) is given.
        MemoryStep fuses = step({}, MemoryKind::Fuse, Op::Write, *line.programFile, *line.programFile);
        fuses.ifFileHolds = true;
        fuses.withheld = !line.programFuses;
        steps << fuses;
    }
    if (line.programFile || line.lock) {
        // The lock reads the --program file only when there is one. When --lock gives a mode, that
        // mode labels the step; otherwise the file names it.
        MemoryStep lock = step(Lock, MemoryKind::Lock, Op::Write, line.programFile.value_or(QString()),
                               line.lock ? QStringLiteral("--lock %1").arg(*line.lock) : *line.programFile);
        lock.lockMode = line.lock;
        lock.ifFileHolds = line.programFile.has_value();
        steps << lock;
    }
    return steps;
}
