#include "app/chipwork.h"

#include "app/chipsession.h"
#include "app/commandline.h"
#include "app/storedsettings.h"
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
    ConsoleProgress(std::FILE *err, const char *step) : err_(err), step_(step), terminal_(::isatty(::fileno(err)) != 0) {}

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
            std::fprintf(err_, "\r%s: %3d%%  %.0f words/s  %s ", step_, percent, last_.done / seconds,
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
// touched: programming it would leave out what the file says.
FlashImage readImage(const QString &path)
{
    try {
        FlashImage image = readImageFile(path);
        const auto refuse = [&path](const FlashImage::Outside &bytes, const char *what) {
            if (bytes.bytes > 0)
                fileFailure(path, QStringLiteral("holds ") + bytes.text(what) + QStringLiteral(", which no flash "
                                                                                             "takes: nothing done"));
        };
        refuse(image.eepromData(), FlashImage::EepromDataText);
        refuse(image.beyondFlash(), FlashImage::BeyondFlashText);
        if (!image.hasWords())
            fileFailure(path, QStringLiteral("holds no flash words"));
        return image;
    } catch (const PlatformError &error) {
        fileFailure(path, error.text());
    }
}

// Where --read puts the flash: a file made before the chip is read (so a
// place that cannot take it fails first) and put in place once the read
// has ended, or standard output for "-".
class ReadTarget {
public:
    explicit ReadTarget(const CommandLine &line)
        : path_(*line.readFile), format_(line.readFormat.value_or(toStandardOutput() ? ImageFormat::WordList
                                                                                        : imageFormatFor(path_)))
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
    QString name() const { return toStandardOutput() ? QStringLiteral("standard output") : path_; }

    void write(const FlashGrid &grid, std::FILE *out)
    {
        const QByteArray bytes = formatImage(format_, grid);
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
    ImageFormat format_;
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

int work(const CommandLine &line, const StoredChipSettings &stored, const QString &portName, std::FILE *out,
         std::FILE *err)
{
    // The files first: nothing reaches the chip when one cannot be read,
    // or the flash cannot be saved where --read says.
    std::optional<FlashImage> written;
    std::optional<FlashImage> compared;
    if (line.writeFile)
        written = readImage(*line.writeFile);
    if (line.verifyFile)
        compared = readImage(*line.verifyFile);
    std::optional<ReadTarget> readTarget;
    if (line.readFile)
        readTarget.emplace(line);
    // The image itself goes to standard output; the steps then go beside
    // the progress.
    std::FILE *steps = readTarget && readTarget->toStandardOutput() ? err : out;
    stopIfAsked();

    // The port is released when work() returns or leaves by an error.
    std::unique_ptr<Lines> portHandle;
    ChipSession session(portHandle);
    QString reason;
    if (!session.open(portName, &reason, line.lineDelay.value_or(stored.lineDelay)))
        throw Failure{UsageFileOrPort, QStringLiteral("error opening %1: %2").arg(portName, reason)};
    Lines &port = session.lines();

    const ChipIdentity chip = session.identify();
    throwIfLost(port);
    stopIfAsked();
    if (chip.linesUnsettled)
        throw Failure{ChipSideFailed, QStringLiteral("%1: %2 (--line-delay)").arg(portName, LinesUnsettledText)};
    if (chip.flashEnd <= 0)
        throw Failure{ChipSideFailed, QStringLiteral("no chip answers on %1").arg(portName)};
    println(steps, QStringLiteral("chip: %1, %2 words of flash").arg(chip.name).arg(chip.flashEnd + 1));
    if (chip.name == QStringLiteral("not found") && !line.force)
        throw Failure{ChipSideFailed, QStringLiteral("the chip's signature is not known; --force goes on all the same")};
    if (line.chip && chip.name.compare(*line.chip, Qt::CaseInsensitive) != 0)
        throw Failure{ChipSideFailed,
                      QStringLiteral("found %1, not %2: nothing erased or written").arg(chip.name, *line.chip)};
    FlashGrid writtenGrid;
    FlashGrid comparedGrid;
    if (written)
        fillGridForChip(writtenGrid, *written, *line.writeFile, chip.flashEnd);
    if (compared)
        fillGridForChip(comparedGrid, *compared, *line.verifyFile, chip.flashEnd);

    if (readTarget) {
        FlashGrid grid;
        ConsoleProgress progress(err, "read");
        AVR_READ_FLASH(port, grid, progress, chip.flashEnd);
        progress.finish();
        stopIfAsked();
        readTarget->write(grid, out);
        println(steps, QStringLiteral("read: %1 words into %2").arg(progress.done()).arg(readTarget->name()));
    }
    if (line.erase) {
        stopIfAsked();
        // Not cut short: RESET stays low until the erase has had its time.
        AVR_ERASE(port, chip.eraseWaitMs);
        throwIfLost(port);
        println(steps, QStringLiteral("erase: done"));
    }
    if (written) {
        stopIfAsked();
        const FlashWriteSettings settings =
            ChipSession::writeSettings({.maxBlankRun = line.maxBlank.value_or(stored.maxBlank),
                                        .programAll = line.programAll || stored.programAll,
                                        .writeWaitMs = line.writeWait.value_or(stored.writeWait)},
                                       chip.pageWords, chip.pageWriteWaitMs);
        ConsoleProgress progress(err, "write");
        AVR_WRITE_FLASH(port, writtenGrid, progress, chip.flashEnd, settings);
        progress.finish();
        stopIfAsked();
        println(steps, QStringLiteral("write: %1 words").arg(progress.done()));
    }
    if (line.verify || compared) {
        stopIfAsked();
        const FlashGrid &against = compared ? comparedGrid : writtenGrid;
        ConsoleProgress progress(err, "verify");
        const QStringList differences = AVR_VERIFY_FLASH(port, against, progress, chip.flashEnd);
        progress.finish();
        stopIfAsked();
        if (!differences.isEmpty()) {
            QString text = QStringLiteral("verify: %1 %2 (address;chip;file)")
                               .arg(differences.size())
                               .arg(differences.size() == 1 ? QStringLiteral("difference")
                                                            : QStringLiteral("differences"));
            for (const QString &difference : differences.mid(0, 10))
                text += u'\n' + difference;
            throw Failure{ChipSideFailed, text};
        }
        println(steps, QStringLiteral("verify ok"));
    }
    return 0;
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
        const int status = work(line, stored, portName, out, err);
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
