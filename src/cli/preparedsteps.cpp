/*
 * Turns a command line's memory steps into prepared steps before any port is opened. Each step
 * gets its display name; read steps get their output target; write and verify steps get data from
 * a file, standard input or the line; image-file steps get what the image holds besides flash.
 * Standard input is copied to a temporary file, and failures naming that file are rewritten to
 * name standard input. After reading, EEPROM writes are refused beside a keep step, and verifies
 * without data are tied to the write they check.
 */
#include "cli/preparedsteps.h"

#include "buffer/elffile.h"
#include "buffer/hexword.h"
#include "cli/runoutput.h"
#include "core/errors.h"

#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString stepText(const MemoryStep &step)
{
    // Read gives "r", Write gives "w", and every other op gives "v". A write of a.hex to the
    // memory named flash is labelled "flash:w:a.hex".
    return QStringLiteral("%1:%2:%3")
        .arg(step.memory,
             step.op == MemoryStep::Op::Read    ? QStringLiteral("r")
             : step.op == MemoryStep::Op::Write ? QStringLiteral("w")
                                                : QStringLiteral("v"),
             step.file);
}

// Standard input copied whole into a file, which the readers may open more
// than once (for its format, then its content). A stream without end is
// cut off at a size beyond any file a chip's memory comes from.
std::unique_ptr<QTemporaryFile> standardInputCopy()
{
    // 64 MiB, 67108864 bytes, read in 64 KiB chunks: 1024 full chunks fit, and the 1025th is
    // refused.
    constexpr qint64 Largest = 64 * 1024 * 1024;
    auto copy = std::make_unique<QTemporaryFile>();
    if (!copy->open())
        fileFailure(QStringLiteral("standard input"), copy->errorString());
    std::array<char, 64 * 1024> buffer;
    while (const size_t count = std::fread(buffer.data(), 1, buffer.size(), stdin)) {
        // The size is checked before each write, so the copy never exceeds Largest.
        if (copy->size() + qint64(count) > Largest)
            fileFailure(QStringLiteral("standard input"),
                        QStringLiteral("holds more than %1 bytes, more than any file of a chip's memory").arg(Largest));
        if (copy->write(buffer.data(), qint64(count)) != qint64(count))
            fileFailure(QStringLiteral("standard input"), copy->errorString());
    }
    // fread returning 0 ends the loop on both end of input and error; ferror tells the two apart.
    if (std::ferror(stdin))
        fileFailure(QStringLiteral("standard input"), QString::fromLocal8Bit(std::strerror(errno)));
    // Closing lets the readers open the file by name. The file lasts as long as the returned
    // object.
    copy->close();
    return copy;
}

// What a write or verify step writes or compares, from the file at path or
// the values on the line.
void readInput(PreparedStep &step, const QString &path)
{
    const MemoryStep &given = step.given;
    const bool immediate = given.immediate;
    const std::optional<FileFormat> format = given.format;
    switch (step.kind()) {
    case MemoryKind::Flash:
        if (immediate) {
            step.flash.emplace();
            // Values on the line fill flash bytes from address 0 upward in the order given.
            for (qsizetype address = 0; address < given.values.size(); ++address)
                step.flash->setByte(quint64(address), quint8(given.values[address]));
        } else {
            step.flash = readFlashImage(path, format);
        }
        return;
    case MemoryKind::Eeprom:
        // EEPROM values on the line become a raw image with no flash bytes beside them.
        step.eeprom = immediate
                        ? EepromFile{.image = EepromImage::fromBytes({given.values.begin(), given.values.end()}),
                                     .format = FileFormat::Raw,
                                     .flashBytes = 0,
                                     .builtFor = {}}
                        : readEepromImage(path, format);
        return;
    case MemoryKind::Lock:
    case MemoryKind::Fuse:
        step.config =
            immediate
                ? ConfigFile{.bytes = {given.values.begin(), given.values.end()}, .fromElf = false, .builtFor = {}}
                : readConfigImage(path, format, step.kind() == MemoryKind::Lock ? ConfigPart::Lock : ConfigPart::Fuses);
        return;
    case MemoryKind::ReadOnly:
        return;  // only read
    }
}

// A step for what an image file holds besides its flash words: left out
// when it holds none.
void readProgramFile(PreparedStep &step)
{
    const QString &path = step.given.file;
    if (step.kind() == MemoryKind::Eeprom) {
        // The file is read once as flash, only to see whether it holds EEPROM data, and read again
        // as EEPROM when it does.
        if (readFlashImage(path).eepromData().bytes > 0)
            step.eeprom = readEepromImage(path);
        step.leftOut = !step.eeprom;
        return;
    }
    std::optional<ElfImage> elf;
    try {
        elf = readIfElfFile(path);
    } catch (const PlatformError &error) {
        fileFailure(path, error.text());
    }
    if (step.kind() == MemoryKind::Fuse) {
        // Only an ELF file gives fuse bytes; any other image leaves the fuse step out.
        if (elf && !elf->fuses.empty())
            step.config = ConfigFile{.bytes = elf->fuses, .fromElf = true, .builtFor = elf->device};
        step.leftOut = !step.config;
        return;
    }
    if (elf && elf->lock) {
        const std::optional<int> mode = lockModeOfLibcByte(*elf->lock);
        if (!mode)
            fileFailure(path, QStringLiteral("its lock byte 0x%1 is no lock mode: it programs LB2 (bit 1) without "
                                             "LB1 (bit 0), as avr-libc's LB_MODE_1 to 3 never do")
                                  .arg(hexText(*elf->lock, 2)));
        // A file's lock mode that differs from the --lock mode is refused rather than letting one
        // of them win.
        if (step.given.lockMode && *step.given.lockMode != *mode)
            throw Failure{UsageFileOrPort, QStringLiteral("%1 sets lock mode %2, --lock mode %3: give one")
                                               .arg(path)
                                               .arg(*mode)
                                               .arg(*step.given.lockMode)};
        step.config = ConfigFile{.bytes = {*elf->lock}, .fromElf = true, .builtFor = elf->device};
    }
    // A lock step stays in when --lock gives a mode, even if the file holds no lock byte.
    step.leftOut = !step.config && !step.given.lockMode;
}

// A verify without data of its own checks what the memory's last write
// before it wrote; it is left out with that write.
void linkVerifies(std::vector<std::unique_ptr<PreparedStep>> &steps)
{
    // Searches backward for the nearest write or put-back of the same kind. For eeprom write,
    // keep, verify, the verify checks the write. A verify with no such step, or whose write is
    // left out, is left out too.
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        const MemoryStep &given = (*step)->given;
        if (given.op != MemoryStep::Op::Verify || !given.file.isEmpty() || given.immediate)
            continue;
        for (auto before = step; before != steps.begin();) {
            --before;
            const MemoryStep::Op op = (*before)->op();
            if ((op == MemoryStep::Op::Write || op == MemoryStep::Op::PutBack) && (*before)->kind() == given.kind) {
                (*step)->write = before->get();
                break;
            }
        }
        (*step)->leftOut = !(*step)->write || (*step)->write->leftOut;
    }
}

}  // namespace

PreparedStep::PreparedStep(const MemoryStep &step)
    : given(step), name(step.label.isEmpty() ? stepText(step) : step.label),
      fileName(step.file == QStringLiteral("-") ? QStringLiteral("standard input") : step.file)
{
}

PreparedSteps prepareSteps(const QList<MemoryStep> &memorySteps)
{
    PreparedSteps prepared;
    std::vector<std::unique_ptr<PreparedStep>> &steps = prepared.steps;
    for (const MemoryStep &given : memorySteps) {
        auto step = std::make_unique<PreparedStep>(given);
        if (given.op == MemoryStep::Op::Read) {
            // A read only records its target here; toStandardOutput is set when any read writes to
            // standard output.
            step->target.emplace(given.file);
            prepared.toStandardOutput = prepared.toStandardOutput || step->target->toStandardOutput();
        } else if (given.ifFileHolds) {
            readProgramFile(*step);
        } else if (given.immediate) {
            readInput(*step, {});
        } else if (given.file == QStringLiteral("-")) {
            // The copy exists only while readInput reads it and is gone when this branch ends.
            const std::unique_ptr<QTemporaryFile> copy = standardInputCopy();
            try {
                readInput(*step, copy->fileName());
            } catch (Failure &failure) {
                // The temporary file's name means nothing to the user, so it is replaced with
                // "standard input".
                failure.message.replace(copy->fileName(), step->fileName);
                throw;
            }
        } else if (!given.file.isEmpty()) {
            readInput(*step, given.file);
        }
        steps.push_back(std::move(step));
    }
    const auto kept = std::find_if(steps.begin(), steps.end(),
                                   [](const auto &step) { return step->op() == MemoryStep::Op::Keep; });
    for (const auto &step : steps) {
        // An EEPROM write that is not left out would be overwritten by the put-back of the kept
        // EEPROM, so the two together are refused.
        if (kept != steps.end() && step->op() == MemoryStep::Op::Write && step->kind() == MemoryKind::Eeprom
            && !step->leftOut)
            throw Failure{UsageFileOrPort, QStringLiteral("%1 holds EEPROM data, which --program writes; "
                                                          "--keep-eeprom would put back the old")
                                               .arg(step->fileName)};
    }
    // Runs last, after every write's leftOut is final, so a verify follows its write in or out.
    linkVerifies(steps);
    return prepared;
}
