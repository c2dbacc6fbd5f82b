#include "cli/memorysteprun.h"

#include "buffer/hexword.h"
#include "core/stoprequest.h"

#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString stepText(const MemoryStep &step)
{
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
    constexpr qint64 Largest = 64 * 1024 * 1024;
    auto copy = std::make_unique<QTemporaryFile>();
    if (!copy->open())
        fileFailure(QStringLiteral("standard input"), copy->errorString());
    std::array<char, 64 * 1024> buffer;
    while (const size_t count = std::fread(buffer.data(), 1, buffer.size(), stdin)) {
        if (copy->size() + qint64(count) > Largest)
            fileFailure(QStringLiteral("standard input"),
                        QStringLiteral("holds more than %1 bytes, more than any file of a chip's memory").arg(Largest));
        if (copy->write(buffer.data(), qint64(count)) != qint64(count))
            fileFailure(QStringLiteral("standard input"), copy->errorString());
    }
    if (std::ferror(stdin))
        fileFailure(QStringLiteral("standard input"), QString::fromLocal8Bit(std::strerror(errno)));
    copy->close();
    return copy;
}

}  // namespace

// A step with what it writes or compares, read before the chip is touched.
struct MemoryStepRun::Step {
    explicit Step(const MemoryStep &step)
        : given(step), name(stepText(step)),
          fileName(step.file == QStringLiteral("-") ? QStringLiteral("standard input") : step.file)
    {
    }

    const MemoryStep &given;
    QString name;      // "flash:w:main.elf", for its lines
    QString fileName;  // the file written or compared with, for its messages
    std::optional<FlashImage> flash;
    std::optional<EepromFile> eeprom;
    std::optional<ConfigFile> config;
    std::optional<ReadTarget> target;
    ChipMemory memory;  // the chip's, once it is identified
    quint8 value = 0;   // a lock or fuse byte as the chip takes it
    std::optional<LockWrite> lock;

    MemoryKind kind() const { return given.kind; }
};

MemoryStepRun::MemoryStepRun(const CommandLine &line, const StoredChipSettings &stored, std::FILE *out, std::FILE *err)
    : line_(line), stored_(stored), out_(out), err_(err)
{
}

MemoryStepRun::~MemoryStepRun() = default;

int MemoryStepRun::run(const QString &portName)
{
    readFiles();
    stopIfAsked();
    const quint32 lineDelay = line_.lineDelay.value_or(stored_.lineDelay);
    if (line_.verbose > 0)
        println(err_, QStringLiteral("port %1, line delay %2 us").arg(portName).arg(lineDelay));
    QString reason;
    if (!session_.open(portName, &reason, lineDelay))
        throw Failure{UsageFileOrPort, QStringLiteral("error opening %1: %2").arg(portName, reason)};
    const auto writes = [](const Step &step, MemoryKind kind) {
        return step.given.op == MemoryStep::Op::Write && step.kind() == kind;
    };
    const bool writesFlash = std::any_of(steps_.begin(), steps_.end(),
                                         [&](const auto &s) { return writes(*s, MemoryKind::Flash); });
    const bool erase = line_.erase || (writesFlash && !line_.noAutoErase);
    // A locked chip is not erased when a step wants what it holds first.
    const auto firstWrite = std::find_if(steps_.begin(), steps_.end(),
                                         [](const auto &step) { return step->given.op == MemoryStep::Op::Write; });
    const bool readsFirst = std::any_of(steps_.begin(), firstWrite,
                                        [](const auto &step) { return step->given.op != MemoryStep::Op::Write; });
    ops_.identify({.portName = portName,
                   .chipWanted = line_.chip,
                   .force = line_.force,
                   .forceOverridesChipWanted = line_.force,
                   .unlockByErase = erase,
                   .readsChip = readsFirst});
    ops_.checkThenUnlock([this, erase] {
        for (const auto &step : steps_)
            check(*step, erase || ops_.unlocked());
    });
    if (erase && !ops_.unlocked())
        ops_.erase();
    for (auto current = steps_.begin(); current != steps_.end(); ++current) {
        try {
            runStep(**current);
        } catch (Failure &failure) {
            const bool lockFollows = std::any_of(current + 1, steps_.end(), [&](const auto &s) {
                return writes(*s, MemoryKind::Lock) && s->lock->programsAny();
            });
            if (lockFollows && failure.status == ChipSideFailed)
                failure.message += QStringLiteral("\nnot locked: an earlier step failed");
            throw;
        }
    }
    return 0;
}

void MemoryStepRun::readFiles()
{
    // Nothing reaches the chip when a file cannot be read, or what is read
    // cannot be saved where a step says.
    bool toStandardOutput = false;
    for (const MemoryStep &given : line_.memorySteps) {
        auto step = std::make_unique<Step>(given);
        if (given.op == MemoryStep::Op::Read) {
            step->target.emplace(given.file);
            toStandardOutput = toStandardOutput || step->target->toStandardOutput();
        } else if (given.file == QStringLiteral("-") && !given.immediate) {
            const std::unique_ptr<QTemporaryFile> copy = standardInputCopy();
            try {
                readInput(*step, copy->fileName());
            } catch (Failure &failure) {
                failure.message.replace(copy->fileName(), step->fileName);
                throw;
            }
        } else {
            readInput(*step, given.file);
        }
        steps_.push_back(std::move(step));
    }
    // What is read goes to standard output; the steps then go beside the
    // progress.
    ops_.setOptionNames({.force = QStringLiteral("-F"), .erase = QStringLiteral("-e")});
    ops_.setSteps(line_.quiet >= 2 ? nullptr : toStandardOutput ? err_ : out_);
    ops_.setQuiet(line_.quiet >= 1);
}

// What a write or verify step writes or compares, from the file at path or
// the values on the line.
void MemoryStepRun::readInput(Step &step, const QString &path)
{
    const MemoryStep &given = step.given;
    const bool immediate = given.immediate;
    const std::optional<FileFormat> format = given.format;
    switch (step.kind()) {
    case MemoryKind::Flash:
        if (immediate) {
            step.flash.emplace();
            for (qsizetype address = 0; address < given.values.size(); ++address)
                step.flash->setByte(quint64(address), quint8(given.values[address]));
        } else {
            step.flash = readFlashImage(path, format);
        }
        return;
    case MemoryKind::Eeprom:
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

// The identified chip's memory of the step's name. The line's names are
// the chip's that -p names; with -F, another chip may lack one.
void MemoryStepRun::findMemory(Step &step) const
{
    const ChipIdentity &chip = ops_.chip();
    const std::vector<ChipMemory> memories = chip.memories();
    if (const ChipMemory *memory = memoryNamed(memories, step.given.memory)) {
        step.memory = *memory;
        return;
    }
    switch (step.kind()) {
    case MemoryKind::Eeprom:
        throw Failure{ChipSideFailed, QStringLiteral("%1: the EEPROM of this chip is not known").arg(step.name)};
    case MemoryKind::Lock:
        throw Failure{ChipSideFailed, QStringLiteral("%1: the lock bits of the %2 are not known: nothing erased "
                                                     "or written")
                                          .arg(step.name, chip.name)};
    case MemoryKind::Fuse:
        throw Failure{UsageFileOrPort, QStringLiteral("%1: the %2 has no fuse byte '%3' that serial programming "
                                                      "reaches: nothing erased or written")
                                           .arg(step.name, chip.name, step.given.memory)};
    case MemoryKind::Flash:
    case MemoryKind::ReadOnly:
        break;
    }
    throw Failure{ChipSideFailed, QStringLiteral("%1: the %2 has no %3 bytes that serial programming reads: nothing "
                                                 "erased or written")
                                      .arg(step.name, chip.name, step.given.memory)};
}

// Every step is checked against the chip before anything is erased or
// written.
void MemoryStepRun::check(Step &step, bool erasesFirst)
{
    if (step.eeprom) {
        // A file for an EEPROM the chip does not have says so as a fit.
        ops_.checkBuiltFor(step.eeprom->builtFor, step.fileName, line_.force);
        ops_.checkFitsEeprom(step.eeprom->image, step.name);
    }
    findMemory(step);
    switch (step.kind()) {
    case MemoryKind::Flash:
        if (step.flash) {
            ops_.checkBuiltFor(step.flash->builtFor, step.fileName, line_.force);
            ops_.checkFitsFlash(*step.flash, step.name);
        }
        return;
    case MemoryKind::Eeprom:
    case MemoryKind::ReadOnly:
        return;
    case MemoryKind::Lock:
    case MemoryKind::Fuse:
        checkConfig(step, erasesFirst);
        return;
    }
}

void MemoryStepRun::checkConfig(Step &step, bool erasesFirst)
{
    const ChipIdentity &chip = ops_.chip();
    const ConfigByteDescription &memory = step.memory.byte();
    const bool isLock = step.kind() == MemoryKind::Lock;
    if (step.given.op != MemoryStep::Op::Write && !memory.readable())
        throw Failure{ChipSideFailed, QStringLiteral("%1: the %2's %3 bits cannot be read serially: nothing erased "
                                                     "or written")
                                          .arg(step.name, chip.name, memory.name)};
    if (!step.config)
        return;
    const ConfigFile &file = *step.config;
    ops_.checkBuiltFor(file.builtFor, step.fileName, line_.force);
    // An ELF file's fuse bytes by index, as the chip has them; any other
    // file gives one byte.
    const auto fuseAt = std::find_if(chip.fuses.begin(), chip.fuses.end(), [&](const ConfigByteDescription &fuse) {
        return fuseMemoryName(fuse) == step.memory.name;
    });
    const size_t index = file.fromElf && !isLock ? size_t(fuseAt - chip.fuses.begin()) : 0;
    if ((!file.fromElf && file.bytes.size() != 1) || index >= file.bytes.size())
        throw Failure{UsageFileOrPort, QStringLiteral("%1: %2 bytes given, not the one byte of %3")
                                           .arg(step.name)
                                           .arg(file.bytes.size())
                                           .arg(step.memory.name)};
    step.value = file.bytes[index];
    if (file.fromElf && !isLock)
        step.value = ops_.serialFuseByte(index, step.value, step.name, line_.force);
    if (isLock) {
        // An ELF file's byte is in avr-libc's layout; a byte given whole is
        // the chip's own. Bits the chip does not have are ignored.
        const quint8 byte = file.fromElf ? lockByteOfLibcByte(memory, step.value) : step.value;
        if (!writtenLockMode(memory, byte))
            throw Failure{UsageFileOrPort,
                          QStringLiteral("%1: 0x%2%3 is no lock mode of the %4: it programs LB2 without LB1 (mode 1 "
                                         "is 0x%5, mode 2 0x%6, mode 3 0x%7): nothing erased or written")
                              .arg(step.name, hexText(step.value, 2),
                                   file.fromElf ? QStringLiteral(" in avr-libc's layout") : QString(), chip.name,
                                   hexText(lockValue(memory, 1), 2), hexText(lockValue(memory, 2), 2),
                                   hexText(lockValue(memory, 3), 2))};
        step.lock = wholeLockByte(memory, byte);
        step.value = step.lock->value;
        if (step.given.op == MemoryStep::Op::Write)
            ops_.checkLockWrite(*step.lock, step.name, erasesFirst);
    } else if (step.given.op == MemoryStep::Op::Write) {
        ops_.checkFuseWrite(memory, step.value,
                            step.config->fromElf || !step.given.immediate
                                ? QStringLiteral("%1 (0x%2)").arg(step.name, hexText(step.value, 2))
                                : step.name,
                            line_.force);
    }
}

void MemoryStepRun::runStep(Step &step)
{
    switch (step.given.op) {
    case MemoryStep::Op::Read:
        readStep(step);
        return;
    case MemoryStep::Op::Write:
        writeStep(step);
        if (!line_.noVerify && !step.memory.oneByte())
            verifyStep(step);
        return;
    case MemoryStep::Op::Verify:
        verifyStep(step);
        return;
    }
}

QByteArray MemoryStepRun::readBytes(const Step &step)
{
    QByteArray bytes;
    switch (step.kind()) {
    case MemoryKind::Flash: {
        FlashGrid grid;
        const qint32 words = ops_.readFlash(grid);
        for (qint32 address = 0; address < words; ++address) {
            const quint16 word = quint16(HexToWord(grid.wordText(address)));
            bytes += char(word & 0xFF);
            bytes += char(word >> 8);
        }
        break;
    }
    case MemoryKind::Eeprom: {
        EepromImage image;
        const qint32 count = ops_.readEeprom(image);
        for (qint32 address = 0; address < count; ++address)
            bytes += char(image.byte(address));
        break;
    }
    case MemoryKind::Lock:
    case MemoryKind::Fuse:
    case MemoryKind::ReadOnly:
        for (const ConfigByteDescription &byte : step.memory.bytes)
            bytes += char(ops_.readConfig(byte));
        break;
    }
    return bytes;
}

void MemoryStepRun::readStep(Step &step)
{
    const QByteArray bytes = readBytes(step);
    step.target->write(formatFile(step.given.format.value_or(FileFormat::Raw), MemoryBytes(bytes)), out_);
    ops_.step(QStringLiteral("%1: %2 read into %3").arg(step.name, bytesText(bytes.size()), step.target->name()));
}

FlashWriteSettings MemoryStepRun::writeSettings() const
{
    const ChipIdentity &chip = ops_.chip();
    return ChipSession::writeSettings(
        {.maxBlankRun = stored_.maxBlank, .programAll = stored_.programAll, .writeWaitMs = stored_.writeWait},
        chip.pageWords, chip.pageWriteWaitMs, chip.protocol);
}

void MemoryStepRun::writeStep(Step &step)
{
    switch (step.kind()) {
    case MemoryKind::Flash:
        ops_.step(QStringLiteral("%1: write: %2").arg(step.name, ops_.writeFlash(*step.flash, writeSettings()).text()));
        break;
    case MemoryKind::Eeprom:
        ops_.step(QStringLiteral("%1: %2 written").arg(step.name, bytesText(ops_.writeEeprom(step.eeprom->image))));
        break;
    case MemoryKind::Lock:
        ops_.setLock(*step.lock);
        break;
    case MemoryKind::Fuse:
        ops_.writeFuse(step.memory.byte(), step.value);
        break;
    case MemoryKind::ReadOnly:
        break;  // the line refuses it
    }
    stopIfAsked();
}

void MemoryStepRun::verifyStep(Step &step)
{
    switch (step.kind()) {
    case MemoryKind::Flash:
        ops_.verifyFlash(*step.flash, stored_.programAll);
        return;
    case MemoryKind::Eeprom:
        ops_.verifyEeprom(step.eeprom->image);
        return;
    case MemoryKind::Lock:
    case MemoryKind::Fuse:
    case MemoryKind::ReadOnly:
        break;
    }
    const ConfigByteDescription &memory = step.memory.byte();
    const quint8 found = ops_.readConfig(memory);
    if (!memory.sameBits(found, step.value))
        throw Failure{ChipSideFailed, QStringLiteral("%1: the chip holds 0x%2, not 0x%3")
                                          .arg(step.name, hexText(found, 2), hexText(step.value, 2))};
    ops_.step(QStringLiteral("%1: verify ok").arg(step.name) + unusedBitsNote(found, step.value));
}
