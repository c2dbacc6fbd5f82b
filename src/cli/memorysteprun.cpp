/*
 * Runs a list of memory steps against a chip over a serial port. readFiles turns the given steps
 * into prepared steps and picks where step lines are printed. run then opens the session,
 * identifies the chip and hands checkAll to ChipOps::checkThenUnlock, so every step is checked
 * against the chip before the steps run in order through runStep. Checking fills in each step's
 * memory, value, lock or fuse writes, which the read, write and verify methods use later. The
 * EEPROM saved by a keep step lives in kept_, and put-back and verify steps use it from there.
 */
#include "cli/memorysteprun.h"

#include "buffer/hexword.h"
#include "core/errors.h"
#include "core/stoprequest.h"
#include "link/portopener.h"
#include "session/chiprules.h"

#include <algorithm>
#include <array>

namespace {

// " (FILE also holds ..., which --OPTION writes)" after a long option's
// step line, unless a step of that option names the same file.
QString otherPart(const QString &path, bool sameFileWritten, const char *option, const QString &what)
{
    // When a write step of that option names the same file, the option already writes that data,
    // so there is nothing to point out.
    if (sameFileWritten)
        return QString();
    // With path "main.hex", option "eeprom-write" and what "16 bytes of EEPROM data", this gives "
    // (main.hex also holds 16 bytes of EEPROM data, which --eeprom-write writes)".
    return QStringLiteral(" (%1 also holds %2, which --%3 writes)").arg(path, what, QLatin1String(option));
}

}  // namespace

// Only stores its arguments; line_ and stored_ are references, so the command line and stored
// settings must outlive the run.
MemoryStepRun::MemoryStepRun(const CommandLine &line, QList<MemoryStep> steps, const StoredChipSettings &stored,
                             std::FILE *out, std::FILE *err)
    : line_(line), given_(std::move(steps)), stored_(stored), out_(out), err_(err)
{
}

MemoryStepRun::~MemoryStepRun() = default;

void MemoryStepRun::readFiles()
{
    // Files are read here, before any port is opened, so an unreadable or malformed file fails
    // before the chip is touched.
    PreparedSteps prepared = prepareSteps(given_);
    steps_ = std::move(prepared.steps);
    // What is read goes to standard output; the steps then go beside the
    // progress.
    if (line_.memoryStepLine)
        ops_.setOptionNames({.force = QStringLiteral("-F"), .erase = QStringLiteral("-e")});
    // At quiet 2 or more, no step lines are printed at all. Otherwise, when any read step writes
    // to standard output, step lines go to err_ so they do not mix into the data being written
    // out.
    ops_.setSteps(line_.quiet >= 2 ? nullptr : prepared.toStandardOutput ? err_ : out_);
    ops_.setQuiet(line_.quiet >= 1);
}

int MemoryStepRun::run(const QString &portName)
{
    // readFiles must come first, because steps_ is empty until it runs and every later use reads
    // steps_.
    readFiles();
    stopIfAsked();
    // A line delay given on the line wins over the stored one.
    const quint32 lineDelay = line_.lineDelay.value_or(stored_.lineDelay);
    if (line_.verbose > 0)
        println(err_, QStringLiteral("port %1, line delay %2 us").arg(portName).arg(lineDelay));
    QString reason;
    // A failed open becomes a UsageFileOrPort failure; the absent-device hint is added after "; "
    // only when it is not empty.
    if (!session_.open(portName, &reason, lineDelay, *line_.adapter)) {
        const QString hint = absentDeviceHint(portName);
        throw Failure{UsageFileOrPort, QStringLiteral("error opening %1").arg(portAndReason(portName, reason, u": "))
                                           + (hint.isEmpty() ? QString() : QStringLiteral("; ") + hint)};
    }
    using Op = MemoryStep::Op;
    // is(op) builds a predicate that matches steps of that op, so the searches below can share it.
    const auto is = [](Op op) { return [op](const auto &step) { return step->op() == op; }; };
    // A locked chip is not erased when a step wants what it holds first.
    const auto firstWrite = std::find_if(steps_.begin(), steps_.end(), is(Op::Write));
    const bool readsFirst = std::any_of(steps_.begin(), firstWrite, [](const auto &step) {
        return step->op() == Op::Read || step->op() == Op::Keep || step->op() == Op::Verify;
    });
    // unlockByErase is set when any erase step exists anywhere in the list. Force overrides the
    // wanted chip only on the memory-step style of line.
    ops_.identify({.portName = portName,
                   .chipWanted = line_.chip,
                   .force = line_.force,
                   .forceOverridesChipWanted = line_.memoryStepLine && line_.force,
                   .unlockByErase = std::any_of(steps_.begin(), steps_.end(), is(Op::Erase)),
                   .readsChip = readsFirst});
    // checkAll runs as the check inside checkThenUnlock, so a step the chip cannot take throws
    // before the steps loop starts.
    ops_.checkThenUnlock([this] { checkAll(); });
    for (auto current = steps_.begin(); current != steps_.end(); ++current) {
        // Steps are left out by readProgramFile, linkVerifies or checkConfig, for example an image
        // with no EEPROM data.
        if ((*current)->leftOut)
            continue;
        try {
            runStep(**current);
        } catch (Failure &failure) {
            // Stopped: the EEPROM kept through the erase goes back all the same.
            if (StopRequest::requested() && kept_) {
                // Only steps after the failing one are put back; kept_ is set only by a keep step,
                // so without one nothing is written here.
                for (auto putBack = current + 1; putBack != steps_.end(); ++putBack) {
                    if ((*putBack)->op() == Op::PutBack)
                        writeStep(**putBack);
                }
            }
            // A lock write that would still have run makes the failure say the chip was left
            // unlocked.
            const bool verifyFailed = (*current)->op() == Op::Verify;
            // On the memory-step line, a lock step counts only when it programs some bit. On the
            // other line, any lock write that is not left out counts.
            const bool lockFollows = std::any_of(current + 1, steps_.end(), [&](const auto &step) {
                return step->op() == Op::Write && step->kind() == MemoryKind::Lock && !step->leftOut
                    && (!line_.memoryStepLine || step->lock->programsAny());
            });
            // The note is added for any chip-side failure on the memory-step line, but only for a
            // failed verify on the other line. The same failure is then rethrown with its status
            // unchanged.
            if (lockFollows && failure.status == ChipSideFailed && (line_.memoryStepLine || verifyFailed))
                failure.message += line_.memoryStepLine ? QStringLiteral("\nnot locked: an earlier step failed")
                                                        : QStringLiteral("\nnot locked: verify failed");
            throw;
        }
    }
    return 0;
}

// A keep step counts as changing the chip. This only picks the wording "nothing erased or written"
// or "nothing read" in findMemory's failures.
bool MemoryStepRun::changesChip() const
{
    return std::any_of(steps_.begin(), steps_.end(), [](const auto &step) {
        const MemoryStep::Op op = step->op();
        return op == MemoryStep::Op::Write || op == MemoryStep::Op::Erase || op == MemoryStep::Op::Keep;
    });
}

// Compares by address, so it answers for this exact step's place in order. For erase, then a lock
// write, the lock step gets true; for a lock write, then an erase, it gets false.
bool MemoryStepRun::erasedBefore(const PreparedStep &step) const
{
    for (const auto &earlier : steps_) {
        // Reaching the step itself first means no erase came before it.
        if (earlier.get() == &step)
            return false;
        if (earlier->op() == MemoryStep::Op::Erase)
            return true;
    }
    return false;
}

void MemoryStepRun::checkAll()
{
    for (const auto &step : steps_) {
        if (!step->leftOut)
            check(*step);
    }
}

// The identified chip's memory of the step's name (a fuse byte also by the
// chip's name of it). The line's names are the chip's that -p names; with
// -F, another chip may lack one.
void MemoryStepRun::findMemory(PreparedStep &step) const
{
    // A fuse step's name is first looked up as the chip's fuse and then turned into that fuse's
    // memory name; every other kind is looked up by the name the step gives.
    const ChipIdentity &chip = ops_.chip();
    const std::vector<ChipMemory> memories = chip.memories();
    const ConfigByteDescription *fuse = step.kind() == MemoryKind::Fuse ? chip.fuse(step.given.memory) : nullptr;
    if (const ChipMemory *memory = memoryNamed(memories, fuse ? fuseMemoryName(*fuse) : step.given.memory)) {
        step.memory = *memory;
        return;
    }
    const QString nothingDone = changesChip() ? QStringLiteral("nothing erased or written")
                                              : QStringLiteral("nothing read");
    // Unknown EEPROM or lock memory is a chip-side failure. A fuse name the chip lacks is a usage
    // failure. Flash and read-only memories fall through to the generic message after the switch.
    switch (step.kind()) {
    case MemoryKind::Eeprom:
        throw Failure{ChipSideFailed,
                      QStringLiteral("%1: the EEPROM of this chip is not known: %2").arg(step.name, nothingDone)};
    case MemoryKind::Lock:
        throw Failure{
            ChipSideFailed,
            QStringLiteral("%1: the lock bits of the %2 are not known: %3").arg(step.name, chip.name, nothingDone)};
    case MemoryKind::Fuse:
        throw Failure{UsageFileOrPort, QStringLiteral("%1: the %2 has no fuse byte '%3' that serial programming "
                                                      "reaches: %4")
                                           .arg(step.name, chip.name, step.given.memory, nothingDone)};
    case MemoryKind::Flash:
    case MemoryKind::ReadOnly:
        break;
    }
    throw Failure{ChipSideFailed, QStringLiteral("%1: the %2 has no %3 bytes that serial programming reads: %4")
                                      .arg(step.name, chip.name, step.given.memory, nothingDone)};
}

// Every step is checked against the chip before anything is erased or
// written.
void MemoryStepRun::check(PreparedStep &step)
{
    // Erase and put-back steps name no memory to look up. A show step of every fuse reads all
    // fuses in showStep, so only a single-memory show needs findMemory.
    switch (step.op()) {
    case MemoryStep::Op::Erase:
    case MemoryStep::Op::PutBack:
        return;
    case MemoryStep::Op::Show:
        if (!step.everyFuse())
            findMemory(step);
        return;
    case MemoryStep::Op::Read:
    case MemoryStep::Op::Keep:
    case MemoryStep::Op::Write:
    case MemoryStep::Op::Verify:
        break;
    }
    // A step for every fuse of an image file has no single memory; its bytes are matched to the
    // chip's fuses in checkFuseData.
    if (step.everyFuse()) {
        checkFuseData(step);
        return;
    }
    findMemory(step);
    switch (step.kind()) {
    case MemoryKind::Flash:
        // Only write and verify steps carry flash data; a read step just needs the memory found.
        if (step.flash) {
            ops_.checkBuiltFor(step.flash->builtFor, step.fileName, line_.force);
            ops_.checkFitsFlash(*step.flash, step.name);
        }
        return;
    case MemoryKind::Eeprom:
        if (step.eeprom) {
            ops_.checkBuiltFor(step.eeprom->builtFor, step.fileName, line_.force);
            ops_.checkFitsEeprom(step.eeprom->image, step.name);
        }
        return;
    case MemoryKind::ReadOnly:
        return;
    case MemoryKind::Lock:
    case MemoryKind::Fuse:
        checkConfig(step);
        return;
    }
}

// Sets step.value and, for a lock, step.lock, which writeStep and verifyStep use later. It may
// leave the step out or run itself again.
void MemoryStepRun::checkConfig(PreparedStep &step)
{
    const ChipIdentity &chip = ops_.chip();
    const ConfigByteDescription &memory = step.memory.byte();
    const bool isLock = step.kind() == MemoryKind::Lock;
    const bool writes = step.op() == MemoryStep::Op::Write;
    // Reads, keeps and verifies need the bits readable; a write does not.
    if (!writes && !memory.readable())
        throw Failure{ChipSideFailed, QStringLiteral("%1: the %2's %3 bits cannot be read serially: nothing erased "
                                                     "or written")
                                          .arg(step.name, chip.name, memory.name)};
    // Without a file, only a --lock mode can give the value. It is checked as a lock write that
    // may already be freed by an earlier erase or by an unlocked chip.
    if (!step.config) {
        if (step.given.lockMode) {
            step.lock = lockModeWrite(memory, *step.given.lockMode);
            step.value = step.lock->value;
            ops_.checkLockWrite(*step.lock, step.name, erasedBefore(step) || ops_.unlocked());
        }
        return;
    }
    const ConfigFile &file = *step.config;
    ops_.checkBuiltFor(file.builtFor, step.fileName, line_.force);
    // An ELF file's fuse bytes by index, as the chip has them; any other
    // file gives one byte.
    const auto fuseAt = std::find_if(chip.fuses.begin(), chip.fuses.end(), [&](const ConfigByteDescription &fuse) {
        return fuseMemoryName(fuse) == step.memory.name;
    });
    // An ELF file holds all fuse bytes in the chip's fuse order, so a fuse step takes the byte at
    // its fuse's index. For fuses low, high, extended, the high step uses index 1. Lock bytes and
    // non-ELF files use index 0.
    const size_t index = file.fromElf && !isLock ? size_t(fuseAt - chip.fuses.begin()) : 0;
    // A non-ELF file must give exactly one byte, so a two-byte raw file for one fuse fails with "2
    // bytes given". An ELF file must reach the index.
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
        // A byte that programs LB2 without LB1 is refused. The message lists the values of modes 1
        // to 3 for this chip's lock byte.
        if (!writtenLockMode(memory, byte))
            throw Failure{UsageFileOrPort,
                          QStringLiteral("%1: 0x%2%3 is no lock mode of the %4: it programs LB2 without LB1 (mode 1 "
                                         "is 0x%5, mode 2 0x%6, mode 3 0x%7): nothing erased or written")
                              .arg(step.name, hexText(step.value, 2),
                                   file.fromElf ? QStringLiteral(" in avr-libc's layout") : QString(), chip.name,
                                   hexText(lockValue(memory, 1), 2), hexText(lockValue(memory, 2), 2),
                                   hexText(lockValue(memory, 3), 2))};
        step.lock = wholeLockByte(memory, byte);
        // An image's lock byte that locks nothing leaves the lock as --lock
        // sets it, or as it is.
        if (step.given.ifFileHolds && !step.lock->programsAny()) {
            step.config.reset();
            step.lock.reset();
            step.leftOut = !step.given.lockMode;
            if (!step.leftOut)
                checkConfig(step);
            return;
        }
        step.value = step.lock->value;
        if (writes)
            ops_.checkLockWrite(*step.lock, step.name, erasedBefore(step) || ops_.unlocked());
    } else if (writes) {
        // A value from a file is shown with its hex in the label; a value typed on the line is
        // already visible there.
        ops_.checkFuseWrite(memory, step.value,
                            file.fromElf || !step.given.immediate
                                ? QStringLiteral("%1 (0x%2)").arg(step.name, hexText(step.value, 2))
                                : step.name,
                            line_.force);
    }
}

// An image file's fuse bytes go to the chip's fuse bytes in their order,
// and only when asked for.
void MemoryStepRun::checkFuseData(PreparedStep &step)
{
    // Fills step.fuseWrites, or step.note when the fuse data are skipped; writeStep prints the
    // note instead of writing.
    const ChipIdentity &chip = ops_.chip();
    const std::vector<quint8> &bytes = step.config->bytes;
    const bool writableFuses = std::any_of(chip.fuses.begin(), chip.fuses.end(),
                                           [](const ConfigByteDescription &fuse) { return fuse.writableMask() != 0; });
    // A chip without writable fuses does not fail the run; its fuse data are only skipped with a
    // note.
    if (!writableFuses) {
        step.note = QStringLiteral("fuses: the file's fuse data are skipped: the %1 has no serially writable fuses")
                        .arg(chip.name);
        return;
    }
    // Withheld fuse data are noted but not written, and they are not checked either.
    if (step.given.withheld) {
        step.note = QStringLiteral("fuses: the file's fuse data are not written without --fuses");
        return;
    }
    ops_.checkBuiltFor(step.config->builtFor, step.fileName, line_.force);
    // More bytes than the chip has fuses is refused; fewer bytes write only the first fuses in
    // order.
    if (bytes.size() > chip.fuses.size())
        throw Failure{UsageFileOrPort, QStringLiteral("%1 holds %2 fuse bytes, the %3 has %4: nothing erased or "
                                                      "written")
                                           .arg(step.fileName)
                                           .arg(bytes.size())
                                           .arg(chip.name)
                                           .arg(chip.fuses.size())};
    for (size_t index = 0; index < bytes.size(); ++index) {
        // Named as --fuse-read and --fuse-write name it: "high fuse byte",
        // or "fuse byte" for a chip's only one.
        const QString &name = chip.fuses[index].name;
        // For main.elf holding 0xD9 for a fuse named "high", this is "main.elf: high fuse byte =
        // 0xD9"; a fuse named "fuse" gives "main.elf: fuse byte = 0xD9".
        const QString option = QStringLiteral("%1: %2 = 0x%3")
                                   .arg(step.fileName,
                                        name == QLatin1String("fuse") ? QStringLiteral("fuse byte")
                                                                      : name + QStringLiteral(" fuse byte"),
                                        hexText(bytes[index], 2));
        // The byte serialFuseByte returns is the one checked and stored, not the file's raw byte.
        const quint8 value = ops_.serialFuseByte(index, bytes[index], option, line_.force);
        ops_.checkFuseWrite(chip.fuses[index], value, option, line_.force);
        step.fuseWrites.emplace_back(chip.fuses[index], value);
    }
}

void MemoryStepRun::runStep(PreparedStep &step)
{
    switch (step.op()) {
    case MemoryStep::Op::Read:
        readStep(step);
        return;
    case MemoryStep::Op::Show:
        showStep(step);
        return;
    case MemoryStep::Op::Erase:
        // No erase is sent when ChipOps reports the chip as already unlocked.
        if (!ops_.unlocked())
            ops_.erase();
        return;
    case MemoryStep::Op::Keep:
        keepStep(step);
        return;
    case MemoryStep::Op::Write:
    case MemoryStep::Op::PutBack:
        writeStep(step);
        return;
    case MemoryStep::Op::Verify:
        verifyStep(step);
        return;
    }
}

// Each kind is turned into plain bytes for formatFile. An EEPROM read is also saved on the step,
// for a later keep step.
QByteArray MemoryStepRun::readBytes(PreparedStep &step)
{
    QByteArray bytes;
    switch (step.kind()) {
    case MemoryKind::Flash: {
        FlashGrid grid;
        const qint32 words = ops_.readFlash(grid);
        for (qint32 address = 0; address < words; ++address) {
            // Flash words come as hex text and are stored low byte first: word 0x940C gives bytes
            // 0x0C, 0x94.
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
        // keepStep reuses this image instead of reading the EEPROM a second time.
        step.eepromRead = image;
        break;
    }
    case MemoryKind::Lock:
    case MemoryKind::Fuse:
    case MemoryKind::ReadOnly:
        // One byte is read for each description of the memory, in its order.
        for (const ConfigByteDescription &byte : step.memory.bytes)
            bytes += char(ops_.readConfig(byte));
        break;
    }
    return bytes;
}

void MemoryStepRun::readStep(PreparedStep &step)
{
    stopIfAsked();
    const QByteArray bytes = readBytes(step);
    // Without a format given, the bytes are written raw.
    step.target->write(formatFile(step.given.format.value_or(FileFormat::Raw), MemoryBytes(bytes)), out_);
    const QString target = step.target->name();
    if (line_.memoryStepLine)
        ops_.step(QStringLiteral("%1: %2 read into %3").arg(step.name, bytesText(bytes.size()), target));
    else if (step.kind() == MemoryKind::Flash)
        ops_.step(QStringLiteral("%1: %2 words into %3").arg(step.name).arg(bytes.size() / 2).arg(target));
    else
        ops_.step(QStringLiteral("%1: %2 into %3").arg(step.name, bytesText(bytes.size()), target));
}

// The lock byte with its modes, or every fuse byte the chip reads with the
// oscillator's calibration beside the clock fuses, each bit named.
void MemoryStepRun::showStep(PreparedStep &step)
{
    const ChipIdentity &chip = ops_.chip();
    if (step.kind() == MemoryKind::Lock) {
        const ConfigByteDescription &lock = step.memory.byte();
        const quint8 value = ops_.readConfig(lock);
        const int mode = lockModeOf(lock, value);
        ops_.printConfig(lock, value);
        // lockModeOf gives a mode counted from 1, while lockModes() is indexed from 0.
        ops_.step(QStringLiteral("  mode %1: %2").arg(mode).arg(lockModes().at(size_t(mode - 1)).meaning));
        for (const BootLockSection &section : bootLockSections(lock)) {
            const int bootMode = section.mode(value);
            ops_.step(QStringLiteral("  %1: boot lock mode %2: %3")
                          .arg(section.name)
                          .arg(bootMode)
                          .arg(section.meaning(bootMode)));
        }
        return;
    }
    bool anyRead = false;
    for (const ConfigByteDescription &fuse : chip.fuses) {
        if (fuse.readable()) {
            anyRead = true;
            ops_.printConfig(fuse, ops_.readConfig(fuse));
        }
    }
    // Unreadable fuses are skipped; this fails only when none of the chip's fuses can be read.
    if (!anyRead)
        throw Failure{ChipSideFailed,
                      QStringLiteral("the %1 has no fuse bits that serial programming reads").arg(chip.name)};
    for (const ConfigByteDescription &calibration : chip.calibration)
        ops_.step(QStringLiteral("calibration: 0x%1").arg(hexText(ops_.readConfig(calibration), 2)));
}

void MemoryStepRun::keepStep(PreparedStep &step)
{
    // What a read step read before is what the EEPROM holds: it is not read twice.
    const auto read = std::find_if(steps_.begin(), steps_.end(),
                                   [](const auto &earlier) { return earlier->eepromRead.has_value(); });
    qint32 bytes = 0;
    if (read != steps_.end()) {
        kept_ = (*read)->eepromRead;
        // With a read to reuse, the count comes from the image's end instead of from a new read.
        bytes = kept_->end();
    } else {
        kept_.emplace();
        bytes = ops_.keepEeprom(*kept_, step.name);
    }
    ops_.step(QStringLiteral("eeprom kept: %1 read").arg(bytesText(bytes)));
}

FlashWriteSettings MemoryStepRun::writeSettings() const
{
    const ChipIdentity &chip = ops_.chip();
    // Each value given on the line wins over the stored one; program-all is on when either of them
    // sets it.
    return ChipSession::writeSettings({.maxBlankRun = line_.maxBlank.value_or(stored_.maxBlank),
                                       .programAll = line_.programAll || stored_.programAll,
                                       .writeWaitMs = line_.writeWait.value_or(stored_.writeWait)},
                                      chip.pageWords, chip.pageWriteWaitMs, chip.protocol);
}

void MemoryStepRun::writeStep(PreparedStep &step)
{
    // A put-back step writes kept_ and must come after the keep step that filled it.
    if (step.op() == MemoryStep::Op::PutBack) {
        // Also when the run stops here: the user learns they are back.
        ops_.step(
            QStringLiteral("eeprom write: %1 (kept through the erase)").arg(bytesText(ops_.writeBackEeprom(*kept_))));
        stopIfAsked();
        return;
    }
    switch (step.kind()) {
    case MemoryKind::Flash: {
        const QString plan = ops_.writeFlash(*step.flash, writeSettings()).text();
        ops_.step(line_.memoryStepLine ? QStringLiteral("%1: write: %2").arg(step.name, plan)
                                       : QStringLiteral("write: ") + plan + otherDataNotes(step));
        break;
    }
    case MemoryKind::Eeprom: {
        const QString written = bytesText(ops_.writeEeprom(step.eeprom->image));
        if (line_.memoryStepLine) {
            ops_.step(QStringLiteral("%1: %2 written").arg(step.name, written));
            break;
        }
        // On the long-option line, a stop is checked before the EEPROM line is printed, and again
        // at the end.
        stopIfAsked();
        ops_.step(QStringLiteral("eeprom write: ") + written + otherDataNotes(step));
        break;
    }
    case MemoryKind::Lock:
        ops_.setLock(*step.lock);
        break;
    case MemoryKind::Fuse:
        // A note means checkFuseData skipped the fuse data, so the note is printed in place of a
        // write.
        if (!step.note.isEmpty())
            ops_.step(step.note);
        else if (step.everyFuse())
            for (const auto &[fuse, value] : step.fuseWrites)
                ops_.writeFuse(fuse, value);
        else
            ops_.writeFuse(step.memory.byte(), step.value);
        break;
    case MemoryKind::ReadOnly:
        break;  // the line refuses it
    }
    stopIfAsked();
}

// What a long option's file holds that another option writes: "(main.hex
// also holds 16 bytes of EEPROM data, which --eeprom-write writes)".
QString MemoryStepRun::otherDataNotes(const PreparedStep &step) const
{
    // written(kind) is true when any write step of that kind names the same file as this step.
    const auto written = [this, &step](MemoryKind kind) {
        return std::any_of(steps_.begin(), steps_.end(), [&](const auto &other) {
            return other->op() == MemoryStep::Op::Write && other->kind() == kind
                && other->given.file == step.given.file;
        });
    };
    // An EEPROM step's file may also hold flash data; a flash step's file may hold EEPROM data and
    // config sections.
    if (step.kind() == MemoryKind::Eeprom) {
        const qint64 flashBytes = step.eeprom->flashBytes;
        return flashBytes > 0 ? otherPart(step.fileName, written(MemoryKind::Flash), "write",
                                          bytesText(flashBytes) + QStringLiteral(" of flash data"))
                              : QString();
    }
    const FlashImage::Outside &eepromData = step.flash->eepromData();
    QString notes = eepromData.bytes > 0 ? otherPart(step.fileName, written(MemoryKind::Eeprom), "eeprom-write",
                                                     eepromData.text(FlashImage::EepromDataText))
                                         : QString();
    // The fuses', the lock's and the signature's sections: an ELF file
    // gives them to --program and -U; the Intel HEX that avr-objcopy made
    // of it keeps them only beside the flash.
    static const std::array<const char *, FlashImage::ConfigSectionCount> takenBy{
        "which --program --fuses and -U fuse write from the ELF file",
        "which --program and -U lock write from the ELF file",
        "which names the chip the file was made for, is never written and not checked here"};
    for (int section = 0; section < FlashImage::ConfigSectionCount; ++section) {
        const FlashImage::Outside &data = step.flash->configData(FlashImage::ConfigSection(section));
        if (data.bytes > 0)
            notes += QStringLiteral(" (%1 also holds %2, %3)")
                         .arg(step.fileName, data.text(FlashImage::ConfigDataTexts[size_t(section)]),
                              QLatin1String(takenBy[size_t(section)]));
    }
    return notes;
}

void MemoryStepRun::verifyStep(PreparedStep &step)
{
    // A verify linked by linkVerifies checks the write's data; one with its own file or values
    // checks its own.
    const PreparedStep &data = step.write ? *step.write : step;
    switch (step.kind()) {
    case MemoryKind::Flash:
        ops_.verifyFlash(*data.flash, line_.programAll || stored_.programAll);
        return;
    case MemoryKind::Eeprom:
        // A verify linked to a put-back compares against what keepStep saved.
        ops_.verifyEeprom(data.op() == MemoryStep::Op::PutBack ? *kept_ : data.eeprom->image);
        return;
    case MemoryKind::Lock:
    case MemoryKind::Fuse:
    case MemoryKind::ReadOnly:
        break;
    }
    const ConfigByteDescription &memory = step.memory.byte();
    const quint8 found = ops_.readConfig(memory);
    // sameBits decides what counts as equal. The note then tells about any bits of the value that
    // differ from what was found.
    if (!memory.sameBits(found, step.value))
        throw Failure{ChipSideFailed, QStringLiteral("%1: the chip holds 0x%2, not 0x%3")
                                          .arg(step.name, hexText(found, 2), hexText(step.value, 2))};
    ops_.step(QStringLiteral("%1: verify ok").arg(step.name) + unusedBitsNote(found, step.value));
}
