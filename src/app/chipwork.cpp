#include "app/chipwork.h"

#include "app/chipsession.h"
#include "app/commandline.h"
#include "app/storedsettings.h"
#include "buffer/eepromfile.h"
#include "buffer/fileaccess.h"
#include "buffer/flashgrid.h"
#include "buffer/flashimage.h"
#include "buffer/hexword.h"
#include "buffer/imagefile.h"
#include "core/errors.h"
#include "core/lines.h"
#include "core/state.h"
#include "core/stoprequest.h"
#include "link/chipid.h"
#include "link/configbits.h"
#include "link/eepromops.h"
#include "link/flashops.h"
#include "link/isp.h"

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

void noteStop(int signal)
{
    StopRequest::request(signal);
}

// Ends the run with an exit status and a message.
struct Failure {
    int status;
    QString message;
};

constexpr int ChipSideFailed = 1;
constexpr int UsageFileOrPort = 2;

// The flash operations' progress on a terminal: one line redrawn at most
// ten times a second with the share done, the words per second and the
// time left; plain lines at each tenth where the output is no terminal.
class ConsoleProgress : public FlashProgress {
public:
    ConsoleProgress(std::FILE *err, const char *step, const char *units = "words")
        : err_(err), step_(step), units_(units), terminal_(::isatty(::fileno(err)) != 0)
    {
    }

    void started(FlashOperation operation, qint32 total) override { last_ = {.operation = operation, .total = total}; }
    void wordDone(const FlashStep &step) override
    {
        last_ = step;
        draw(false);
    }
    bool stopRequested() const override { return StopRequest::requested(); }

    qint32 done() const { return last_.done; }
    void finish()
    {
        draw(true);
        if (terminal_)
            std::fputc('\n', err_);
    }

private:
    void draw(bool last)
    {
        const int percent = last_.percent();
        if (terminal_) {
            if (!last && drawn_.isValid() && drawn_.elapsed() < 100)
                return;
            drawn_.start();
            const double seconds = qMax(1e-3, double(last_.elapsedNs) / 1e9);
            const qint64 left = last_.secondsLeft();
            std::fprintf(err_, "\r%s: %3d%%  %.0f %s/s  %s ", step_, percent, last_.done / seconds, units_,
                         left < 0 || last ? "" : qPrintable(QStringLiteral("%1 s left").arg(left)));
        } else if (percent >= nextTenth_ || (last && percent != printed_)) {
            std::fprintf(err_, "%s: %d%%\n", step_, percent);
            printed_ = percent;
            nextTenth_ = percent / 10 * 10 + 10;
        }
        std::fflush(err_);
    }

    std::FILE *err_;
    const char *step_;
    const char *units_;
    bool terminal_;
    FlashStep last_;
    int nextTenth_ = 10;
    int printed_ = -1;
    QElapsedTimer drawn_;
};

[[noreturn]] void fileFailure(const QString &path, const QString &text)
{
    throw Failure{UsageFileOrPort, path + QStringLiteral(": ") + text};
}

// A file to be written into the flash or compared with it. What it holds
// beyond any flash, or no word at all, stops the run before the chip is
// touched: programming it would leave out what the file says. Its EEPROM
// data (a combined file) are the --eeprom options' part of it.
FlashImage readImage(const QString &path)
{
    try {
        FlashImage image = readImageFile(path);
        if (image.beyondFlash().bytes > 0)
            fileFailure(path, QStringLiteral("holds %1, which no flash takes: nothing done")
                                  .arg(image.beyondFlash().text(FlashImage::BeyondFlashText)));
        if (!image.hasWords())
            fileFailure(path, QStringLiteral("holds no flash words"));
        return image;
    } catch (const PlatformError &error) {
        fileFailure(path, error.text());
    }
}

EepromFile readEepromImage(const QString &path)
{
    try {
        return readEepromFile(path);
    } catch (const PlatformError &error) {
        fileFailure(path, error.text());
    }
}

// Where --read or --eeprom-read puts what it reads: a file made before the
// chip is read (so a place that cannot take it fails first) and put in
// place once the read has ended, or standard output for "-".
class ReadTarget {
public:
    explicit ReadTarget(const QString &path) : path_(path)
    {
        if (!toStandardOutput()) {
            try {
                file_.emplace(path_, ReplacingFile::OtherTargets::WriteDirectly);
            } catch (const PlatformError &error) {
                fileFailure(path_, error.text());
            }
        }
    }

    bool toStandardOutput() const { return path_ == QStringLiteral("-"); }
    const QString &path() const { return path_; }
    QString name() const { return toStandardOutput() ? QStringLiteral("standard output") : path_; }

    void write(const QByteArray &bytes, std::FILE *out)
    {
        if (!file_) {
            if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) != size_t(bytes.size())
                || std::fflush(out) != 0)
                fileFailure(name(), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        try {
            file_->write(bytes);
            file_->commit();
        } catch (const PlatformError &error) {
            fileFailure(path_, error.text());
        }
    }

private:
    QString path_;
    std::optional<ReplacingFile> file_;
};

void stopIfAsked()
{
    if (StopRequest::requested())
        throw Failure{128 + StopRequest::reason(), QStringLiteral("stopped")};
}

void println(std::FILE *out, const QString &text)
{
    std::fprintf(out, "%s\n", qPrintable(text));
    std::fflush(out);
}

// A file's words in a grid of the chip's size, as "open" fills it. Words
// beyond the chip's flash stop the run before anything is erased or
// written.
void fillGridForChip(FlashGrid &grid, const FlashImage &image, const QString &path, qint32 flashEnd)
{
    const FlashImage::LeftOut leftOut = ChipSession::fillGrid(image, grid, flashEnd).leftOut;
    if (leftOut.words > 0) {
        throw Failure{ChipSideFailed,
                      QStringLiteral("%1: %2 words from address %3 on do not fit into the chip: nothing erased or "
                                     "written")
                          .arg(path)
                          .arg(leftOut.words)
                          .arg(hexWordText(quint16(leftOut.firstAddress)))};
    }
}

// Bytes beyond the chip's EEPROM stop the run as words beyond its flash do.
void checkFitsEeprom(const EepromImage &image, const QString &path, const MemoryDescription &eeprom)
{
    const qint32 beyond = firstByteBeyond(eeprom, image);
    if (beyond >= 0) {
        throw Failure{ChipSideFailed, QStringLiteral("%1: the bytes from address %2 on do not fit into the chip's "
                                                     "EEPROM of %3 bytes: nothing erased or written")
                                          .arg(path, hexWordText(quint16(beyond)))
                                          .arg(eeprom.size)};
    }
}

QString bytesText(qint64 count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
}

QString differencesText(const char *step, const QStringList &differences)
{
    QString text = QStringLiteral("%1: %2 %3 (address;chip;file)")
                       .arg(QLatin1String(step))
                       .arg(differences.size())
                       .arg(differences.size() == 1 ? QStringLiteral("difference") : QStringLiteral("differences"));
    for (const QString &difference : differences.mid(0, 10))
        text += u'\n' + difference;
    return text;
}

// One run of the command line's chip work: its files read first, then the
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
    void identify(const QString &portName);
    void unlock();
    void checkFuseWrites();
    void readLockAndFuses();
    void writeFuses();
    void setLock();
    void readFlash();
    void readEeprom();
    void erase();
    void writeFlash();
    void writeEeprom();
    void verifyFlash();
    void verifyEeprom();
    bool usesEeprom() const
    {
        return line_.eepromReadFile || line_.eepromWriteFile || line_.eepromVerify || line_.eepromVerifyFile
            || line_.keepEeprom;
    }
    // "(FILE also holds ..., which --OPTION writes)" after a step's line,
    // unless that option names the same file.
    QString otherPart(const QString &path, const std::optional<QString> &otherOption, const char *option,
                      const QString &what) const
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

    std::optional<FlashImage> written_;
    std::optional<FlashImage> compared_;
    std::optional<EepromFile> eepromWritten_;
    std::optional<EepromFile> eepromCompared_;
    std::optional<ReadTarget> readTarget_;
    std::optional<ReadTarget> eepromReadTarget_;

    // The port is released when the run ends, by its end or an error.
    std::unique_ptr<Lines> portHandle_;
    ChipSession session_{portHandle_};
    ChipIdentity chip_;
    FlashGrid writtenGrid_;
    FlashGrid comparedGrid_;
    std::optional<EepromImage> kept_;  // what the EEPROM held before the erase
    bool unlocked_ = false;            // a locked chip found was erased already
    struct FuseWrite {
        const ConfigByteDescription *fuse;
        quint8 value;
    };
    QList<FuseWrite> fuseWrites_;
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
    erase();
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
        verifyFlash();
        verifyEeprom();
    } catch (Failure &failure) {
        if (line_.lock && failure.status == ChipSideFailed)
            failure.message += QStringLiteral("\nnot locked: verify failed");
        throw;
    }
    writeFuses();
    setLock();
    return 0;
}

void ChipRun::readFiles()
{
    // Nothing reaches the chip when a file cannot be read, or what is read
    // cannot be saved where --read or --eeprom-read says.
    if (line_.writeFile)
        written_ = readImage(*line_.writeFile);
    if (line_.verifyFile)
        compared_ = readImage(*line_.verifyFile);
    if (line_.eepromWriteFile)
        eepromWritten_ = readEepromImage(*line_.eepromWriteFile);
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
}

void ChipRun::identify(const QString &portName)
{
    Lines &port = session_.lines();
    chip_ = session_.identify();
    throwIfLost(port);
    stopIfAsked();
    if (chip_.locked)
        unlock();
    if (chip_.linesUnsettled)
        throw Failure{ChipSideFailed, QStringLiteral("%1: %2 (--line-delay)").arg(portName, LinesUnsettledText)};
    if (chip_.flashEnd <= 0)
        throw Failure{ChipSideFailed, QStringLiteral("no chip answers on %1").arg(portName)};
    println(steps_, QStringLiteral("chip: %1, %2 words of flash").arg(chip_.name).arg(chip_.flashEnd + 1));
    if (chip_.name == QStringLiteral("not found") && !line_.force)
        throw Failure{ChipSideFailed, QStringLiteral("the chip's signature is not known; --force goes on all the same")};
    if (line_.chip && chip_.name.compare(*line_.chip, Qt::CaseInsensitive) != 0)
        throw Failure{ChipSideFailed,
                      QStringLiteral("found %1, not %2: nothing erased or written").arg(chip_.name, *line_.chip)};
    if ((line_.lock || line_.lockRead) && chip_.lock.bits.empty())
        throw Failure{ChipSideFailed, QStringLiteral("the lock bits of this chip are not known: nothing erased or "
                                                     "written")};
    // An ELF file names the chip it was built for: another one is not
    // programmed with it, as with --chip.
    const auto checkBuiltFor = [this](const QString &builtFor, const QString &path) {
        if (!builtFor.isEmpty() && builtFor.compare(chip_.name, Qt::CaseInsensitive) != 0 && !line_.force)
            throw Failure{ChipSideFailed, QStringLiteral("%1 was built for the %2, not the %3 found: nothing erased "
                                                         "or written (--force goes on)")
                                              .arg(path, builtFor, chip_.name)};
    };
    if (written_)
        checkBuiltFor(written_->builtFor, *line_.writeFile);
    if (eepromWritten_)
        checkBuiltFor(eepromWritten_->builtFor, *line_.eepromWriteFile);
    if (usesEeprom() && chip_.eeprom.size <= 0)
        throw Failure{ChipSideFailed, QStringLiteral("the EEPROM of this chip is not known: nothing erased or "
                                                     "written")};
    if (written_)
        fillGridForChip(writtenGrid_, *written_, *line_.writeFile, chip_.flashEnd);
    if (compared_)
        fillGridForChip(comparedGrid_, *compared_, *line_.verifyFile, chip_.flashEnd);
    if (eepromWritten_)
        checkFitsEeprom(eepromWritten_->image, *line_.eepromWriteFile, chip_.eeprom);
    if (eepromCompared_)
        checkFitsEeprom(eepromCompared_->image, *line_.eepromVerifyFile, chip_.eeprom);
    checkFuseWrites();
}

void ChipRun::unlock()
{
    println(steps_, QStringLiteral("chip: ") + LockedChipText);
    if (!line_.erase)
        throw Failure{ChipSideFailed, QStringLiteral("the chip is locked: --erase unlocks it, erasing it")};
    if (readTarget_ || eepromReadTarget_ || line_.keepEeprom)
        throw Failure{ChipSideFailed, QStringLiteral("a locked chip cannot be read: nothing erased")};
    stopIfAsked();
    Lines &port = session_.lines();
    AVR_ERASE(port, chip_.eraseWaitMs);
    throwIfLost(port);
    println(steps_, QStringLiteral("erase: flash, EEPROM and lock bits"));
    unlocked_ = true;
    chip_ = session_.identify();
    throwIfLost(port);
    if (chip_.locked)
        throw Failure{ChipSideFailed, QStringLiteral("the chip is still locked after the erase")};
}

void ChipRun::checkFuseWrites()
{
    // Every fuse write is checked before anything is erased or written.
    for (const CommandLine::FuseWrite &wanted : line_.fuseWrites) {
        const ConfigByteDescription *fuse = chip_.fuse(wanted.name);
        if (!fuse)
            throw Failure{UsageFileOrPort, QStringLiteral("the %1 has no fuse byte '%2' that serial programming "
                                                          "reaches: nothing erased or written")
                                               .arg(chip_.name, wanted.name)};
        const quint8 current = readConfigByte(session_.lines(), *fuse).value_or(fuse->factoryValue());
        if (const ConfigBit *untouchable = untouchableChange(*fuse, current, wanted.value))
            throw Failure{UsageFileOrPort, QStringLiteral("--fuse-write %1=0x%2 would change %3, which serial "
                                                          "programming cannot change: nothing erased or written")
                                               .arg(wanted.name, hexText(wanted.value, 2), untouchable->name)};
        fuseWrites_ << FuseWrite{fuse, wanted.value};
    }
}

void ChipRun::readLockAndFuses()
{
    Lines &port = session_.lines();
    if (line_.lockRead) {
        const std::optional<quint8> value = readConfigByte(port, chip_.lock);
        if (!value)
            throw Failure{ChipSideFailed,
                          QStringLiteral("the %1's lock bits cannot be read serially").arg(chip_.name)};
        const int mode = lockModeOf(chip_.lock, *value);
        for (const QString &text : describeConfigByte(chip_.lock, *value))
            println(steps_, text);
        println(steps_, QStringLiteral("  mode %1: %2").arg(mode).arg(lockModes().at(size_t(mode - 1)).meaning));
    }
    if (line_.fuseRead) {
        bool anyRead = false;
        for (const ConfigByteDescription &fuse : chip_.fuses) {
            if (const std::optional<quint8> value = readConfigByte(port, fuse)) {
                anyRead = true;
                for (const QString &text : describeConfigByte(fuse, *value))
                    println(steps_, text);
            }
        }
        if (!anyRead)
            throw Failure{ChipSideFailed,
                          QStringLiteral("the %1 has no fuse bits that serial programming reads").arg(chip_.name)};
    }
}

void ChipRun::writeFuses()
{
    Lines &port = session_.lines();
    for (const FuseWrite &write : fuseWrites_) {
        stopIfAsked();
        writeConfigByte(port, *write.fuse, write.value);
        const QString written = QStringLiteral("%1: 0x%2 written").arg(write.fuse->name, hexText(write.value, 2));
        if (write.fuse->takesEffectAtPowerUp) {
            // The chip reads the value it started with until then.
            println(steps_, written + QStringLiteral("; it takes effect when the target's supply is switched off "
                                                     "and on"));
            continue;
        }
        const std::optional<quint8> readBack = readConfigByte(port, *write.fuse);
        if (readBack && *readBack != write.value)
            throw Failure{ChipSideFailed, QStringLiteral("%1: 0x%2 written, but the chip reads 0x%3")
                                              .arg(write.fuse->name, hexText(write.value, 2), hexText(*readBack, 2))};
        println(steps_, written);
    }
}

void ChipRun::setLock()
{
    if (!line_.lock)
        return;
    stopIfAsked();
    Lines &port = session_.lines();
    const int mode = *line_.lock;
    writeConfigByte(port, chip_.lock, lockValue(chip_.lock, mode));
    // Read back where the chip reports its lock bits; an AT90S chip that
    // cannot shows mode 3 by its signature.
    std::optional<int> found;
    if (const std::optional<quint8> value = readConfigByte(port, chip_.lock))
        found = lockModeOf(chip_.lock, *value);
    else if (mode == 3)
        found = session_.identify().locked ? 3 : 1;
    throwIfLost(port);
    if (found && *found != mode)
        throw Failure{ChipSideFailed, QStringLiteral("lock: mode %1 written, but the chip is in mode %2")
                                          .arg(mode)
                                          .arg(*found)};
    println(steps_, QStringLiteral("lock: mode %1 (%2)").arg(mode).arg(lockModes().at(size_t(mode - 1)).meaning));
}

void ChipRun::readFlash()
{
    if (!readTarget_)
        return;
    FlashGrid grid;
    ConsoleProgress progress(err_, "read");
    AVR_READ_FLASH(session_.lines(), grid, progress, chip_.flashEnd);
    progress.finish();
    stopIfAsked();
    const ImageFormat format = line_.readFormat.value_or(
        readTarget_->toStandardOutput() ? ImageFormat::WordList : imageFormatFor(readTarget_->path()));
    readTarget_->write(formatImage(format, grid), out_);
    println(steps_, QStringLiteral("read: %1 words into %2").arg(progress.done()).arg(readTarget_->name()));
}

void ChipRun::readEeprom()
{
    if (!eepromReadTarget_ && !line_.keepEeprom)
        return;
    stopIfAsked();
    if (line_.keepEeprom) {
        if (const std::optional<QString> locked = eepromLockedReason(session_.lines(), chip_))
            throw Failure{ChipSideFailed, QStringLiteral("--keep-eeprom: %1: nothing erased").arg(*locked)};
    }
    EepromImage image;
    ConsoleProgress progress(err_, "eeprom read", "bytes");
    AVR_READ_EEPROM(session_.lines(), chip_.eeprom, image, progress);
    progress.finish();
    stopIfAsked();
    if (eepromReadTarget_) {
        const EepromFormat format = eepromReadTarget_->toStandardOutput()
                                      ? EepromFormat::IntelHex
                                      : eepromFormatFor(eepromReadTarget_->path());
        eepromReadTarget_->write(formatEeprom(format, image), out_);
        println(steps_,
                QStringLiteral("eeprom read: %1 into %2").arg(bytesText(progress.done()), eepromReadTarget_->name()));
    }
    if (line_.keepEeprom) {
        kept_ = image;
        println(steps_, QStringLiteral("eeprom kept: %1 read").arg(bytesText(progress.done())));
    }
}

void ChipRun::erase()
{
    if (!line_.erase || unlocked_)
        return;
    stopIfAsked();
    const QString erased = erasedMemoriesOf(session_.lines(), chip_).text;
    // Not cut short: RESET stays low until the erase has had its time.
    AVR_ERASE(session_.lines(), chip_.eraseWaitMs);
    throwIfLost(session_.lines());
    println(steps_, QStringLiteral("erase: ") + erased);
}

void ChipRun::writeFlash()
{
    if (!written_)
        return;
    stopIfAsked();
    const FlashWriteSettings settings =
        ChipSession::writeSettings({.maxBlankRun = line_.maxBlank.value_or(stored_.maxBlank),
                                    .programAll = line_.programAll || stored_.programAll,
                                    .writeWaitMs = line_.writeWait.value_or(stored_.writeWait)},
                                   chip_.pageWords, chip_.pageWriteWaitMs);
    ConsoleProgress progress(err_, "write");
    AVR_WRITE_FLASH(session_.lines(), writtenGrid_, progress, chip_.flashEnd, settings);
    progress.finish();
    stopIfAsked();
    const FlashImage::Outside &eepromData = written_->eepromData();
    println(steps_, QStringLiteral("write: %1 words").arg(progress.done())
                        + (eepromData.bytes > 0 ? otherPart(*line_.writeFile, line_.eepromWriteFile, "eeprom-write",
                                                            eepromData.text(FlashImage::EepromDataText))
                                                : QString()));
}

void ChipRun::writeEeprom()
{
    const EepromImage *image = eepromWritten_ ? &eepromWritten_->image : kept_ ? &*kept_ : nullptr;
    if (!image)
        return;
    ConsoleProgress progress(err_, "eeprom write", "bytes");
    {
        // The bytes kept exist nowhere else: a stop asked for before
        // they go back holds only once they are back.
        std::optional<StopHeldAside> aside;
        if (kept_)
            aside.emplace();
        else
            stopIfAsked();
        AVR_WRITE_EEPROM(session_.lines(), chip_.eeprom, *image, progress);
        progress.finish();
    }
    QString text = QStringLiteral("eeprom write: ") + bytesText(progress.done());
    if (kept_) {
        // Also when the run stops here: the user learns they are back.
        println(steps_, text + QStringLiteral(" (kept through the erase)"));
        stopIfAsked();
        return;
    }
    stopIfAsked();
    if (eepromWritten_->flashBytes > 0)
        text += otherPart(*line_.eepromWriteFile, line_.writeFile, "write",
                          bytesText(eepromWritten_->flashBytes) + QStringLiteral(" of flash data"));
    println(steps_, text);
}

void ChipRun::verifyFlash()
{
    if (!line_.verify && !compared_)
        return;
    stopIfAsked();
    const FlashGrid &against = compared_ ? comparedGrid_ : writtenGrid_;
    ConsoleProgress progress(err_, "verify");
    const QStringList differences = AVR_VERIFY_FLASH(session_.lines(), against, progress, chip_.flashEnd);
    progress.finish();
    stopIfAsked();
    if (!differences.isEmpty())
        throw Failure{ChipSideFailed, differencesText("verify", differences)};
    println(steps_, QStringLiteral("verify ok"));
}

void ChipRun::verifyEeprom()
{
    const EepromImage *against = eepromCompared_                       ? &eepromCompared_->image
                                 : line_.eepromVerify && eepromWritten_ ? &eepromWritten_->image
                                 : kept_                                ? &*kept_
                                                                        : nullptr;
    if (!against)
        return;
    stopIfAsked();
    ConsoleProgress progress(err_, "eeprom verify", "bytes");
    const QStringList differences = AVR_VERIFY_EEPROM(session_.lines(), chip_.eeprom, *against, progress);
    progress.finish();
    stopIfAsked();
    if (!differences.isEmpty())
        throw Failure{ChipSideFailed, differencesText("eeprom verify", differences)};
    println(steps_, QStringLiteral("eeprom verify ok"));
}

} // namespace

int runChipWork(const CommandLine &line, std::FILE *out, std::FILE *err)
{
    StopRequest::clear();
    struct sigaction action = {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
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
        const int status = ChipRun(line, stored, out, err).run(portName);
        return StopRequest::requested() ? 128 + StopRequest::reason() : status;
    } catch (const Failure &failure) {
        println(err, failure.message);
        return failure.status;
    } catch (const LinesLost &lost) {
        println(err, QStringLiteral("the connection to %1 broke: %2").arg(portName, lost.reason()));
        return ChipSideFailed;
    } catch (const PlatformError &error) {
        println(err, error.text());
        return UsageFileOrPort;
    }
}
