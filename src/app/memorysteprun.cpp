#include "app/memorysteprun.h"

#include "buffer/hexword.h"
#include "core/stoprequest.h"

#include <algorithm>
#include <map>

namespace {

QString stepText(const MemoryStep &step)
{
    return QStringLiteral("%1:%2:%3")
        .arg(step.memory, step.op == MemoryStep::Op::Read    ? QStringLiteral("r")
                          : step.op == MemoryStep::Op::Write ? QStringLiteral("w")
                                                              : QStringLiteral("v"),
             step.file);
}

FileFormat fileFormat(MemoryStep::Format format)
{
    switch (format) {
    case MemoryStep::Format::IntelHex:
        return FileFormat::IntelHex;
    case MemoryStep::Format::Raw:
        return FileFormat::Raw;
    case MemoryStep::Format::Elf:
        return FileFormat::Elf;
    default:
        return FileFormat::Auto;
    }
}

OutputFormat outputFormat(MemoryStep::Format format)
{
    switch (format) {
    case MemoryStep::Format::IntelHex:
        return OutputFormat::IntelHex;
    case MemoryStep::Format::HexText:
        return OutputFormat::HexText;
    default:
        return OutputFormat::Raw;
    }
}

// The byte of a fuse memory in a file of fuse bytes by index.
size_t fuseIndex(const QString &memory)
{
    return memory == QStringLiteral("hfuse") ? 1 : memory == QStringLiteral("efuse") ? 2 : 0;
}

} // namespace

// A step with what it writes or compares, read before the chip is touched.
struct MemoryStepRun::Step {
    explicit Step(const MemoryStep &step) : given(step), name(stepText(step)) {}

    const MemoryStep &given;
    QString name;  // "flash:w:main.elf", for its lines
    std::optional<FlashImage> flash;
    FlashGrid grid;
    std::optional<EepromFile> eeprom;
    std::optional<ConfigFile> config;
    std::optional<ReadTarget> target;
    quint8 value = 0;  // a lock or fuse byte as the chip takes it
    int lockMode = 1;

    bool is(const char *memory) const { return given.memory == QLatin1String(memory); }
    bool isConfig() const { return !is("flash") && !is("eeprom"); }
};

MemoryStepRun::MemoryStepRun(const CommandLine &line, const StoredChipSettings &stored, std::FILE *out,
                             std::FILE *err)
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
    const auto writes = [](const Step &step, const char *memory) {
        return step.given.op == MemoryStep::Op::Write && step.is(memory);
    };
    const bool writesFlash = std::any_of(steps_.begin(), steps_.end(), [&](const auto &s) { return writes(*s, "flash"); });
    const bool erase = line_.erase || (writesFlash && !line_.noAutoErase);
    // A locked chip is not erased when a step wants what it holds first.
    const auto firstWrite = std::find_if(steps_.begin(), steps_.end(), [](const auto &step) {
        return step->given.op == MemoryStep::Op::Write;
    });
    const bool readsFirst = std::any_of(steps_.begin(), firstWrite, [](const auto &step) {
        return step->given.op != MemoryStep::Op::Write;
    });
    ops_.identify({.portName = portName,
                   .chipWanted = line_.chip,
                   .force = line_.force,
                   .unlockByErase = erase,
                   .readsChip = readsFirst});
    for (const auto &step : steps_)
        check(*step);
    if (erase && !ops_.unlocked())
        ops_.erase();
    for (auto current = steps_.begin(); current != steps_.end(); ++current) {
        try {
            runStep(**current);
        } catch (Failure &failure) {
            const bool lockFollows = std::any_of(current + 1, steps_.end(), [&](const auto &s) {
                return writes(*s, "lock") && s->lockMode > 1;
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
        const bool immediate = given.format == MemoryStep::Format::Immediate;
        const FileFormat format = fileFormat(given.format);
        if (given.op == MemoryStep::Op::Read) {
            step->target.emplace(given.file);
            toStandardOutput = toStandardOutput || step->target->toStandardOutput();
        } else if (step->is("flash")) {
            if (immediate) {
                step->flash.emplace();
                for (qsizetype address = 0; address < given.values.size(); ++address)
                    step->flash->setByte(quint64(address), quint8(given.values[address]));
            } else {
                step->flash = readFlashImage(given.file, format);
            }
        } else if (step->is("eeprom")) {
            step->eeprom = immediate ? EepromFile{.image = EepromImage::fromBytes({given.values.begin(),
                                                                                   given.values.end()}),
                                                  .format = EepromFormat::Binary,
                                                  .flashBytes = 0,
                                                  .builtFor = {}}
                                     : readEepromImage(given.file, format);
        } else {
            step->config = immediate ? ConfigFile{.bytes = {given.values.begin(), given.values.end()},
                                                  .fromElf = false,
                                                  .builtFor = {}}
                                     : readConfigImage(given.file, format,
                                                       step->is("lock") ? ConfigPart::Lock : ConfigPart::Fuses);
        }
        steps_.push_back(std::move(step));
    }
    // What is read goes to standard output; the steps then go beside the
    // progress.
    ops_.setOptionNames({.force = QStringLiteral("-F"), .erase = QStringLiteral("-e")});
    ops_.setSteps(line_.quiet >= 2 ? nullptr : toStandardOutput ? err_ : out_);
    ops_.setQuiet(line_.quiet >= 1);
}

const ConfigByteDescription &MemoryStepRun::configMemory(const Step &step) const
{
    const ChipIdentity &chip = ops_.chip();
    if (step.is("lock")) {
        if (chip.lock.bits.empty())
            throw Failure{ChipSideFailed, QStringLiteral("%1: the lock bits of the %2 are not known: nothing erased "
                                                         "or written")
                                              .arg(step.name, chip.name)};
        return chip.lock;
    }
    // avrdude's names of the later chips' fuse bytes.
    static const std::map<QString, QString> fuseBytes{{QStringLiteral("lfuse"), QStringLiteral("low")},
                                                       {QStringLiteral("hfuse"), QStringLiteral("high")},
                                                       {QStringLiteral("efuse"), QStringLiteral("extended")}};
    const auto named = fuseBytes.find(step.given.memory);
    return ops_.fuseByte(named == fuseBytes.end() ? step.given.memory : named->second, step.name);
}

// Every step is checked against the chip before anything is erased or
// written.
void MemoryStepRun::check(Step &step)
{
    const ChipIdentity &chip = ops_.chip();
    if (step.is("flash")) {
        if (step.flash) {
            ops_.checkBuiltFor(step.flash->builtFor, step.given.file, line_.force);
            ops_.fillGrid(step.grid, *step.flash, step.name);
        }
        return;
    }
    if (step.is("eeprom")) {
        if (step.eeprom) {
            ops_.checkBuiltFor(step.eeprom->builtFor, step.given.file, line_.force);
            ops_.checkFitsEeprom(step.eeprom->image, step.name);
        } else if (chip.eeprom.size <= 0) {
            throw Failure{ChipSideFailed, QStringLiteral("%1: the EEPROM of this chip is not known").arg(step.name)};
        }
        return;
    }
    if (step.is("calibration")) {
        if (chip.calibration.empty())
            throw Failure{ChipSideFailed, QStringLiteral("%1: the %2 has no calibration byte that serial programming "
                                                         "reads: nothing erased or written")
                                              .arg(step.name, chip.name)};
        return;
    }
    const ConfigByteDescription &memory = configMemory(step);
    if (step.given.op != MemoryStep::Op::Write && !memory.readable())
        throw Failure{ChipSideFailed, QStringLiteral("%1: the %2's %3 bits cannot be read serially: nothing erased "
                                                     "or written")
                                          .arg(step.name, chip.name, memory.name)};
    if (!step.config)
        return;
    const ConfigFile &file = *step.config;
    ops_.checkBuiltFor(file.builtFor, step.given.file, line_.force);
    // An ELF file's fuse bytes by index; any other file gives one byte.
    const size_t index = file.fromElf && !step.is("lock") ? fuseIndex(step.given.memory) : 0;
    if ((!file.fromElf && file.bytes.size() != 1) || index >= file.bytes.size())
        throw Failure{UsageFileOrPort, QStringLiteral("%1: %2 bytes given, not the one byte of %3")
                                           .arg(step.name)
                                           .arg(file.bytes.size())
                                           .arg(step.given.memory)};
    step.value = file.bytes[index];
    if (file.fromElf && !step.is("lock"))
        step.value = ops_.serialFuseByte(index, step.value, step.name, line_.force);
    if (step.is("lock")) {
        // avr-libc's layout names the mode; a byte given whole is the
        // chip's own.
        const std::optional<int> mode = file.fromElf ? lockModeOfLibcByte(step.value)
                                                            : exactLockModeOf(memory, step.value);
        if (!mode)
            throw Failure{UsageFileOrPort,
                          QStringLiteral("%1: 0x%2 is no lock mode of the %3 (mode 1 is 0x%4, mode 2 0x%5, mode 3 "
                                         "0x%6)%7: nothing erased or written")
                              .arg(step.name, hexText(step.value, 2), chip.name, hexText(lockValue(memory, 1), 2),
                                   hexText(lockValue(memory, 2), 2), hexText(lockValue(memory, 3), 2),
                                   file.fromElf ? QStringLiteral(" in avr-libc's layout") : QString())};
        step.lockMode = *mode;
        step.value = lockValue(memory, *mode);
    } else if (step.given.op == MemoryStep::Op::Write) {
        ops_.checkFuseWrite(memory, step.value,
                            step.config->fromElf || step.given.format != MemoryStep::Format::Immediate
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
        if (!line_.noVerify && !step.isConfig())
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
    if (step.is("flash")) {
        FlashGrid grid;
        const qint32 words = ops_.readFlash(grid);
        for (qint32 address = 0; address < words; ++address) {
            const quint16 word = quint16(HexToWord(grid.wordText(address)));
            bytes += char(word & 0xFF);
            bytes += char(word >> 8);
        }
    } else if (step.is("eeprom")) {
        EepromImage image;
        const qint32 count = ops_.readEeprom(image);
        for (qint32 address = 0; address < count; ++address)
            bytes += char(image.byte(address));
    } else if (step.is("calibration")) {
        for (const ConfigByteDescription &calibration : ops_.chip().calibration)
            bytes += char(ops_.readConfig(calibration));
    } else {
        bytes += char(ops_.readConfig(configMemory(step)));
    }
    return bytes;
}

void MemoryStepRun::readStep(Step &step)
{
    const QByteArray bytes = readBytes(step);
    step.target->write(formatMemoryBytes(outputFormat(step.given.format), bytes), out_);
    ops_.step(QStringLiteral("%1: %2 read into %3").arg(step.name, bytesText(bytes.size()), step.target->name()));
}

void MemoryStepRun::writeStep(Step &step)
{
    const ChipIdentity &chip = ops_.chip();
    if (step.is("flash")) {
        const FlashWriteSettings settings =
            ChipSession::writeSettings({.maxBlankRun = stored_.maxBlank,
                                        .programAll = stored_.programAll,
                                        .writeWaitMs = stored_.writeWait},
                                       chip.pageWords, chip.pageWriteWaitMs, chip.protocol);
        ops_.step(QStringLiteral("%1: %2 words written").arg(step.name).arg(ops_.writeFlash(step.grid, settings)));
    } else if (step.is("eeprom")) {
        ops_.step(QStringLiteral("%1: %2 written").arg(step.name, bytesText(ops_.writeEeprom(step.eeprom->image))));
    } else if (step.is("lock")) {
        ops_.setLock(step.lockMode);
    } else {
        ops_.writeFuse(configMemory(step), step.value);
    }
    stopIfAsked();
}

void MemoryStepRun::verifyStep(Step &step)
{
    if (step.is("flash")) {
        ops_.verifyFlash(step.grid);
    } else if (step.is("eeprom")) {
        ops_.verifyEeprom(step.eeprom->image);
    } else {
        const ConfigByteDescription &memory = configMemory(step);
        const quint8 found = ops_.readConfig(memory);
        if (!memory.sameBits(found, step.value))
            throw Failure{ChipSideFailed, QStringLiteral("%1: the chip holds 0x%2, not 0x%3")
                                              .arg(step.name, hexText(found, 2), hexText(step.value, 2))};
        ops_.step(QStringLiteral("%1: verify ok").arg(step.name) + unusedBitsNote(found, step.value));
    }
}
