#include "cli/chipwork.h"

#include "buffer/elffile.h"
#include "buffer/hexword.h"
#include "buffer/memoryfile.h"
#include "cli/chipops.h"
#include "cli/commandline.h"
#include "cli/memorysteprun.h"
#include "cli/runfiles.h"
#include "cli/runoutput.h"
#include "core/errors.h"
#include "core/lines.h"
#include "core/stoprequest.h"
#include "link/chipid.h"
#include "link/configbits.h"
#include "link/isp.h"
#include "session/chipsession.h"
#include "session/storedsettings.h"

#include <array>
#include <csignal>

namespace {

void noteStop(int signal)
{
    StopRequest::request(signal);
}

// One run of the long options' chip work: its files read first, then the
// chip identified and the steps run in their fixed order.
class ChipRun {
public:
    ChipRun(const CommandLine &line, const StoredChipSettings &stored, std::FILE *out, std::FILE *err)
        : line_(line), stored_(stored), out_(out), err_(err)
    {
    }

    int run(const QString &portName);

private:
    void readFiles();
    void readProgramFile(const QString &path);
    void identify(const QString &portName);
    void checkAgainstChip();
    bool changesChip() const;
    void readLockAndFuses();
    void readFlash();
    void readEeprom();
    FlashWriteSettings writeSettings() const;
    void writeFlash();
    void writeEeprom();
    void verifyEeprom();
    void writeFuses();
    bool usesEeprom() const
    {
        return line_.eepromReadFile || eepromWritePath_ || line_.eepromVerifyFile || line_.keepEeprom;
    }
    // "(FILE also holds ..., which --OPTION writes)" after a step's line,
    // unless that option names the same file.
    QString configDataNote() const;
    static QString otherPart(const QString &path, const std::optional<QString> &otherOption, const char *option,
                             const QString &what)
    {
        if (otherOption && *otherOption == path)
            return QString();
        return QStringLiteral(" (%1 also holds %2, which --%3 writes)").arg(path, what, QLatin1String(option));
    }

    const CommandLine &line_;
    const StoredChipSettings &stored_;
    std::FILE *out_;
    std::FILE *err_;
    std::FILE *steps_ = nullptr;

    // What the run writes and checks: the long options' files, or all that
    // --program's file holds.
    std::optional<QString> flashWritePath_;
    std::optional<QString> eepromWritePath_;
    bool erase_ = false;
    bool verifyFlash_ = false;
    bool verifyEeprom_ = false;
    std::optional<int> lockMode_;     // --lock
    std::optional<quint8> fileLock_;  // the --program file's lock byte, in avr-libc's layout
    std::optional<LockWrite> lockWrite_;
    std::optional<FlashImage> written_;
    std::optional<FlashImage> compared_;
    std::optional<EepromFile> eepromWritten_;
    std::optional<EepromFile> eepromCompared_;
    std::optional<ReadTarget> readTarget_;
    std::optional<ReadTarget> eepromReadTarget_;
    struct FuseWrite {
        QString name;
        quint8 value;
        QString option;  // what asked for it, for its messages
    };
    QList<FuseWrite> fuseWrites_;
    std::vector<quint8> programFuses_;  // the --program file's, by index
    QString fuseNote_;                  // why they are not written

    // The port is released when the run ends, by its end or an error.
    std::unique_ptr<Lines> portHandle_;
    ChipSession session_{portHandle_};
    ChipOps ops_{session_, err_};
    std::optional<EepromImage> kept_;  // what the EEPROM held before the erase
    QList<std::pair<const ConfigByteDescription *, quint8>> checkedFuseWrites_;
};

int ChipRun::run(const QString &portName)
{
    readFiles();
    stopIfAsked();
    QString reason;
    if (!session_.open(portName, &reason, line_.lineDelay.value_or(stored_.lineDelay)))
        throw Failure{UsageFileOrPort, QStringLiteral("error opening %1: %2").arg(portName, reason)};
    identify(portName);
    readLockAndFuses();
    readFlash();
    readEeprom();
    if (erase_ && !ops_.unlocked())
        ops_.erase();
    try {
        writeFlash();
    } catch (const Failure &) {
        // Stopped: the EEPROM kept through the erase goes back all the same.
        if (kept_ && StopRequest::requested())
            writeEeprom();
        throw;
    }
    writeEeprom();
    try {
        if (verifyFlash_)
            ops_.verifyFlash(compared_ ? *compared_ : *written_, writeSettings().programAll);
        verifyEeprom();
    } catch (Failure &failure) {
        if (lockWrite_ && failure.status == ChipSideFailed)
            failure.message += QStringLiteral("\nnot locked: verify failed");
        throw;
    }
    writeFuses();
    if (lockWrite_)
        ops_.setLock(*lockWrite_);
    return 0;
}

void ChipRun::readFiles()
{
    // Nothing reaches the chip when a file cannot be read, or what is read
    // cannot be saved where --read or --eeprom-read says.
    flashWritePath_ = line_.writeFile;
    eepromWritePath_ = line_.eepromWriteFile;
    erase_ = line_.erase;
    verifyFlash_ = line_.verify || line_.verifyFile;
    verifyEeprom_ = line_.eepromVerify;
    lockMode_ = line_.lock;
    for (const CommandLine::FuseWrite &write : line_.fuseWrites)
        fuseWrites_ << FuseWrite{write.name, write.value,
                                 QStringLiteral("--fuse-write %1=0x%2").arg(write.name, hexText(write.value, 2))};
    if (line_.programFile)
        readProgramFile(*line_.programFile);
    if (flashWritePath_ && !written_)
        written_ = readFlashImage(*flashWritePath_);
    if (line_.verifyFile)
        compared_ = readFlashImage(*line_.verifyFile);
    if (eepromWritePath_)
        eepromWritten_ = readEepromImage(*eepromWritePath_);
    if (line_.eepromVerifyFile)
        eepromCompared_ = readEepromImage(*line_.eepromVerifyFile);
    if (line_.readFile)
        readTarget_.emplace(*line_.readFile);
    if (line_.eepromReadFile)
        eepromReadTarget_.emplace(*line_.eepromReadFile);
    // What is read goes to standard output; the steps then go beside the
    // progress.
    const bool toStandardOutput = (readTarget_ && readTarget_->toStandardOutput())
                               || (eepromReadTarget_ && eepromReadTarget_->toStandardOutput());
    steps_ = toStandardOutput ? err_ : out_;
    ops_.setSteps(steps_);
}

// Everything the file holds, in a safe order: erase, flash, EEPROM, both
// verified, fuses only when asked for, the lock last.
void ChipRun::readProgramFile(const QString &path)
{
    erase_ = true;
    flashWritePath_ = path;
    verifyFlash_ = true;
    written_ = readFlashImage(path);
    if (written_->eepromData().bytes > 0) {
        if (line_.keepEeprom)
            throw Failure{UsageFileOrPort, QStringLiteral("%1 holds EEPROM data, which --program writes; "
                                                          "--keep-eeprom would put back the old")
                                               .arg(path)};
        eepromWritePath_ = path;
        verifyEeprom_ = true;
    }
    std::optional<ElfImage> elf;
    try {
        elf = readIfElfFile(path);
    } catch (const PlatformError &error) {
        fileFailure(path, error.text());
    }
    if (!elf)
        return;
    if (elf->lock) {
        const std::optional<int> mode = lockModeOfLibcByte(*elf->lock);
        if (!mode)
            fileFailure(path, QStringLiteral("its lock byte 0x%1 is no lock mode: it programs LB2 (bit 1) without "
                                             "LB1 (bit 0), as avr-libc's LB_MODE_1 to 3 never do")
                                  .arg(hexText(*elf->lock, 2)));
        if (line_.lock && *line_.lock != *mode)
            throw Failure{
                UsageFileOrPort,
                QStringLiteral("%1 sets lock mode %2, --lock mode %3: give one").arg(path).arg(*mode).arg(*line_.lock)};
        fileLock_ = elf->lock;
    }
    programFuses_ = elf->fuses;
}

void ChipRun::identify(const QString &portName)
{
    ops_.identify({.portName = portName,
                   .chipWanted = line_.chip,
                   .force = line_.force,
                   .unlockByErase = erase_,
                   .readsChip = readTarget_ || eepromReadTarget_ || line_.keepEeprom});
    ops_.checkThenUnlock([this] { checkAgainstChip(); });
}

bool ChipRun::changesChip() const
{
    return erase_ || written_ || eepromWritten_ || line_.keepEeprom || lockMode_ || !fuseWrites_.isEmpty()
        || !programFuses_.empty();
}

void ChipRun::checkAgainstChip()
{
    const ChipIdentity &chip = ops_.chip();
    const QString nothingDone = changesChip() ? QStringLiteral("nothing erased or written")
                                              : QStringLiteral("nothing read");
    if ((lockMode_ || fileLock_ || line_.lockRead) && chip.lock.bits.empty())
        throw Failure{ChipSideFailed, QStringLiteral("the lock bits of this chip are not known: %1").arg(nothingDone)};
    // The file's byte with the boot lock bits it gives, when it programs
    // any (--program erases first); --lock sets LB1 and LB2 alone.
    if (fileLock_) {
        const LockWrite fileWrite = wholeLockByte(chip.lock, lockByteOfLibcByte(chip.lock, *fileLock_));
        if (fileWrite.programsAny())
            lockWrite_ = fileWrite;
    }
    if (lockMode_ && !lockWrite_) {
        lockWrite_ = lockModeWrite(chip.lock, *lockMode_);
        ops_.checkLockWrite(*lockWrite_, QStringLiteral("--lock %1").arg(*lockMode_), erase_ || ops_.unlocked());
    }
    // An ELF file names the chip it was built for: another one is not
    // programmed with it, as with --chip.
    if (written_)
        ops_.checkBuiltFor(written_->builtFor, *flashWritePath_, line_.force);
    if (eepromWritten_)
        ops_.checkBuiltFor(eepromWritten_->builtFor, *eepromWritePath_, line_.force);
    if (usesEeprom() && chip.eeprom.size <= 0)
        throw Failure{ChipSideFailed, QStringLiteral("the EEPROM of this chip is not known: %1").arg(nothingDone)};
    if (written_)
        ops_.checkFitsFlash(*written_, *flashWritePath_);
    if (compared_)
        ops_.checkFitsFlash(*compared_, *line_.verifyFile);
    if (eepromWritten_)
        ops_.checkFitsEeprom(eepromWritten_->image, *eepromWritePath_);
    if (eepromCompared_)
        ops_.checkFitsEeprom(eepromCompared_->image, *line_.eepromVerifyFile);
    // A file's fuse data go to the chip's fuse bytes in their order, and
    // only when asked for.
    const bool writableFuses = std::any_of(chip.fuses.begin(), chip.fuses.end(),
                                           [](const ConfigByteDescription &fuse) { return fuse.writableMask() != 0; });
    if (!programFuses_.empty() && !writableFuses)
        fuseNote_ = QStringLiteral("fuses: the file's fuse data are skipped: the %1 has no serially writable fuses")
                        .arg(chip.name);
    else if (!programFuses_.empty() && !line_.programFuses)
        fuseNote_ = QStringLiteral("fuses: the file's fuse data are not written without --fuses");
    else
        for (size_t index = 0; index < programFuses_.size(); ++index) {
            const QString option = QStringLiteral("%1: fuse byte %2 = 0x%3")
                                       .arg(*line_.programFile)
                                       .arg(index)
                                       .arg(hexText(programFuses_[index], 2));
            fuseWrites_ << FuseWrite{QString::number(index),
                                     ops_.serialFuseByte(index, programFuses_[index], option, line_.force), option};
        }
    // Every fuse write is checked before anything is erased or written.
    for (const FuseWrite &write : fuseWrites_) {
        bool byIndex = false;
        const qsizetype index = write.name.toInt(&byIndex);
        if (byIndex && index >= qsizetype(chip.fuses.size()))
            throw Failure{UsageFileOrPort, QStringLiteral("%1 is for a fuse byte the %2 does not have: nothing "
                                                          "erased or written")
                                               .arg(write.option, chip.name)};
        const ConfigByteDescription &fuse = byIndex ? chip.fuses[size_t(index)]
                                                    : ops_.fuseByte(write.name, write.option);
        ops_.checkFuseWrite(fuse, write.value, write.option, line_.force);
        checkedFuseWrites_ << std::pair{&fuse, write.value};
    }
}

void ChipRun::readLockAndFuses()
{
    const ChipIdentity &chip = ops_.chip();
    if (line_.lockRead) {
        const quint8 value = ops_.readConfig(chip.lock);
        const int mode = lockModeOf(chip.lock, value);
        ops_.printConfig(chip.lock, value);
        ops_.step(QStringLiteral("  mode %1: %2").arg(mode).arg(lockModes().at(size_t(mode - 1)).meaning));
        for (const BootLockSection &section : bootLockSections(chip.lock)) {
            const int bootMode = section.mode(value);
            ops_.step(QStringLiteral("  %1: boot lock mode %2: %3")
                          .arg(section.name)
                          .arg(bootMode)
                          .arg(section.meaning(bootMode)));
        }
    }
    if (line_.fuseRead) {
        bool anyRead = false;
        for (const ConfigByteDescription &fuse : chip.fuses) {
            if (fuse.readable()) {
                anyRead = true;
                ops_.printConfig(fuse, ops_.readConfig(fuse));
            }
        }
        if (!anyRead)
            throw Failure{ChipSideFailed,
                          QStringLiteral("the %1 has no fuse bits that serial programming reads").arg(chip.name)};
        // The oscillator's calibration, read only, beside the clock fuses.
        for (const ConfigByteDescription &calibration : chip.calibration)
            ops_.step(QStringLiteral("calibration: 0x%1").arg(hexText(ops_.readConfig(calibration), 2)));
    }
}

void ChipRun::writeFuses()
{
    if (!fuseNote_.isEmpty())
        ops_.step(fuseNote_);
    for (const auto &[fuse, value] : checkedFuseWrites_)
        ops_.writeFuse(*fuse, value);
}

void ChipRun::readFlash()
{
    if (!readTarget_)
        return;
    FlashGrid grid;
    const qint32 words = ops_.readFlash(grid);
    const FileFormat format = savedFormat(readTarget_->path(), line_.readFormat, FileMemory::Flash);
    readTarget_->write(formatFile(format, MemoryBytes(grid)), out_);
    ops_.step(QStringLiteral("read: %1 words into %2").arg(words).arg(readTarget_->name()));
}

void ChipRun::readEeprom()
{
    if (!eepromReadTarget_ && !line_.keepEeprom)
        return;
    stopIfAsked();
    if (line_.keepEeprom) {
        if (const std::optional<QString> locked = readLockedReason(session_.lines(), ops_.chip(),
                                                                   QStringLiteral("EEPROM")))
            throw Failure{ChipSideFailed, QStringLiteral("--keep-eeprom: %1: nothing erased").arg(*locked)};
    }
    EepromImage image;
    const qint32 bytes = ops_.readEeprom(image);
    if (eepromReadTarget_) {
        // Intel HEX to standard output, where raw bytes would be no use to read.
        const std::optional<FileFormat> given = eepromReadTarget_->toStandardOutput()
                                                  ? std::optional(FileFormat::IntelHex)
                                                  : std::nullopt;
        const FileFormat format = savedFormat(eepromReadTarget_->path(), given, FileMemory::Eeprom);
        eepromReadTarget_->write(formatFile(format, MemoryBytes(image)), out_);
        ops_.step(QStringLiteral("eeprom read: %1 into %2").arg(bytesText(bytes), eepromReadTarget_->name()));
    }
    if (line_.keepEeprom) {
        kept_ = image;
        ops_.step(QStringLiteral("eeprom kept: %1 read").arg(bytesText(bytes)));
    }
}

FlashWriteSettings ChipRun::writeSettings() const
{
    const ChipIdentity &chip = ops_.chip();
    return ChipSession::writeSettings({.maxBlankRun = line_.maxBlank.value_or(stored_.maxBlank),
                                       .programAll = line_.programAll || stored_.programAll,
                                       .writeWaitMs = line_.writeWait.value_or(stored_.writeWait)},
                                      chip.pageWords, chip.pageWriteWaitMs, chip.protocol);
}

void ChipRun::writeFlash()
{
    if (!written_)
        return;
    const FlashWritePlan plan = ops_.writeFlash(*written_, writeSettings());
    const FlashImage::Outside &eepromData = written_->eepromData();
    ops_.step(QStringLiteral("write: ") + plan.text()
              + (eepromData.bytes > 0 ? otherPart(*flashWritePath_, eepromWritePath_, "eeprom-write",
                                                  eepromData.text(FlashImage::EepromDataText))
                                      : QString())
              + configDataNote());
}

// What takes the file's bytes in the fuses', the lock's and the
// signature's sections: an ELF file gives them to --program and -U; the
// Intel HEX that avr-objcopy made of it keeps them only beside the flash.
QString ChipRun::configDataNote() const
{
    static const std::array<const char *, FlashImage::ConfigSectionCount> takenBy{
        "which --program --fuses and -U fuse write from the ELF file",
        "which --program and -U lock write from the ELF file",
        "which names the chip the file was made for, is never written and not checked here"};
    QString note;
    for (int section = 0; section < FlashImage::ConfigSectionCount; ++section) {
        const FlashImage::Outside &data = written_->configData(FlashImage::ConfigSection(section));
        if (data.bytes > 0)
            note += QStringLiteral(" (%1 also holds %2, %3)")
                        .arg(*flashWritePath_, data.text(FlashImage::ConfigDataTexts[size_t(section)]),
                             QLatin1String(takenBy[size_t(section)]));
    }
    return note;
}

void ChipRun::writeEeprom()
{
    const EepromImage *image = eepromWritten_ ? &eepromWritten_->image : kept_ ? &*kept_ : nullptr;
    if (!image)
        return;
    QString text = QStringLiteral("eeprom write: ") + bytesText(ops_.writeEeprom(*image, kept_.has_value()));
    if (kept_) {
        // Also when the run stops here: the user learns they are back.
        ops_.step(text + QStringLiteral(" (kept through the erase)"));
        stopIfAsked();
        return;
    }
    stopIfAsked();
    if (eepromWritten_->flashBytes > 0)
        text += otherPart(*eepromWritePath_, flashWritePath_, "write",
                          bytesText(eepromWritten_->flashBytes) + QStringLiteral(" of flash data"));
    ops_.step(text);
}

void ChipRun::verifyEeprom()
{
    const EepromImage *against = eepromCompared_                 ? &eepromCompared_->image
                               : verifyEeprom_ && eepromWritten_ ? &eepromWritten_->image
                               : kept_                           ? &*kept_
                                                                 : nullptr;
    if (against)
        ops_.verifyEeprom(*against);
}

}  // namespace

int runChipWork(const CommandLine &line, std::FILE *out, std::FILE *err)
{
    StopRequest::clear();
    struct sigaction action = {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    // SIGHUP: the terminal the run was started from went away.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // A reader of standard output that goes away is a write that fails.
    ::signal(SIGPIPE, SIG_IGN);
    const StoredChipSettings stored = readStoredChipSettings([err](const QString &name, const QString &reason) {
        std::fprintf(err, "stored setting %s cannot be read: %s\n", qPrintable(name), qPrintable(reason));
    });
    if (!line.port && !stored.port) {
        println(err, QStringLiteral("the stored port cannot be read: give the port with --port"));
        return UsageFileOrPort;
    }
    const QString portName = line.port.value_or(*stored.port);
    try {
        for (const QString &note : line.notes)
            println(err, note);
        const int status = line.memoryStepLine ? MemoryStepRun(line, stored, out, err).run(portName)
                                               : ChipRun(line, stored, out, err).run(portName);
        return StopRequest::requested() ? 128 + StopRequest::reason() : status;
    } catch (const Failure &failure) {
        println(err, failure.message);
        return failure.status;
    } catch (const LinesLost &lost) {
        println(err, QStringLiteral("the connection to %1 broke: %2").arg(portName, lost.reason()));
        return ChipSideFailed;
    } catch (const ChipSideError &chipSide) {
        println(err, QStringLiteral("%1: %2").arg(portName, chipSide.text()));
        return ChipSideFailed;
    } catch (const PlatformError &error) {
        println(err, error.text());
        return UsageFileOrPort;
    }
}
