#include "app/chipwork.h"

#include "app/commandline.h"
#include "app/settingnames.h"
#include "app/settingsstore.h"
#include "buffer/fileaccess.h"
#include "buffer/flashgrid.h"
#include "buffer/flashimage.h"
#include "buffer/hexword.h"
#include "buffer/imagefile.h"
#include "core/errors.h"
#include "core/lines.h"
#include "core/state.h"
#include "link/adapter.h"
#include "link/chipid.h"
#include "link/flashops.h"
#include "link/isp.h"
#include "link/portopener.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void noteStop(int signal)
{
    stopSignal = signal;
}

// Ends the run with an exit status and a message.
struct Failure {
    int status;
    QString message;
};

constexpr int ChipSideFailed = 1;
constexpr int UsageFileOrPort = 2;

// The flash operations' progress on a terminal: one line redrawn at most
// ten times a second with the share done and the words per second; plain
// lines at each tenth where the output is no terminal.
class ConsoleProgress : public FlashProgress {
public:
    ConsoleProgress(std::FILE *err, const char *step, qint32 words)
        : err_(err), step_(step), words_(qMax(1, words)), terminal_(::isatty(::fileno(err)) != 0)
    {
        clock_.start();
    }

    void showProgress(const QString &text) override
    {
        // "W:0012: 1234": one word done.
        if (text.size() > 2 && text.at(1) == u':') {
            ++done_;
            draw(false);
        }
    }
    void processEvents() override { QCoreApplication::processEvents(); }
    bool stopRequested() const override { return stopSignal != 0; }

    qint32 done() const { return done_; }
    void finish()
    {
        draw(true);
        if (terminal_)
            std::fputc('\n', err_);
    }

private:
    void draw(bool last)
    {
        const int percent = int(qint64(done_) * 100 / words_);
        if (terminal_) {
            if (!last && drawn_.isValid() && drawn_.elapsed() < 100)
                return;
            drawn_.start();
            const double seconds = qMax(1e-3, double(clock_.nsecsElapsed()) / 1e9);
            std::fprintf(err_, "\r%s: %3d%%  %.0f words/s ", step_, percent, done_ / seconds);
        } else if (percent >= nextTenth_ || (last && percent != printed_)) {
            std::fprintf(err_, "%s: %d%%\n", step_, percent);
            printed_ = percent;
            nextTenth_ = percent / 10 * 10 + 10;
        }
        std::fflush(err_);
    }

    std::FILE *err_;
    const char *step_;
    qint32 words_;
    bool terminal_;
    qint32 done_ = 0;
    int nextTenth_ = 10;
    int printed_ = -1;
    QElapsedTimer clock_;
    QElapsedTimer drawn_;
};

// The write settings and the port as stored; the start values where the
// store has none or cannot be read. The store is never written here.
struct Stored {
    QString port;
    quint8 maxBlank;
    bool programAll;
    quint8 writeWait;
};

Stored storedSettings()
{
    const SharedState start;
    Stored stored{start.ComPort, start.MaxFFFF, start.ProgrammAll, start.FlashWriteWait};
    const SettingsStore store;
    const auto attempt = [](auto read) {
        try {
            read();
        } catch (const PlatformError &) {
        }
    };
    attempt([&] {
        const QString port = store.readPath(SettingNames::ComPort);
        if (!port.isEmpty())
            stored.port = port;
    });
    attempt([&] { stored.maxBlank = quint8(store.readInteger(SettingNames::MaxFFFF, 0, 255)); });
    attempt([&] { stored.programAll = store.readInteger(SettingNames::ProgrammAll) != 0; });
    attempt([&] { stored.writeWait = quint8(store.readInteger(SettingNames::FlashWriteWait, 0, 255)); });
    return stored;
}

FlashImage readImage(const QString &path)
{
    try {
        return readImageFile(path);
    } catch (const PlatformError &error) {
        throw Failure{UsageFileOrPort, path + QStringLiteral(": ") + error.text()};
    }
}

void stopIfAsked()
{
    if (stopSignal != 0)
        throw Failure{128 + stopSignal, QStringLiteral("stopped")};
}

void println(std::FILE *out, const QString &text)
{
    std::fprintf(out, "%s\n", qPrintable(text));
    std::fflush(out);
}

int work(const CommandLine &line, const Stored &stored, const QString &portName, std::FILE *out, std::FILE *err)
{
    // The files first: nothing reaches the chip when one cannot be read.
    std::optional<FlashImage> written;
    std::optional<FlashImage> compared;
    if (line.writeFile)
        written = readImage(*line.writeFile);
    if (line.verifyFile)
        compared = readImage(*line.verifyFile);

    QString reason;
    const std::unique_ptr<Lines> port = openPort(portName, &reason);
    if (!port)
        throw Failure{UsageFileOrPort, QStringLiteral("error opening %1: %2").arg(portName, reason)};
    port->configure();
    AVR_MOSI(*port, 0);
    AVR_CLK(*port, 0);

    const ChipIdentity chip = AVR_CHIP(*port);
    throwIfLost(*port);
    if (chip.flashEnd <= 0)
        throw Failure{ChipSideFailed, QStringLiteral("no chip answers on %1").arg(portName)};
    println(out, QStringLiteral("chip: %1, %2 words of flash").arg(chip.name).arg(chip.flashEnd + 1));
    if (chip.name == QStringLiteral("not found") && !line.force)
        throw Failure{ChipSideFailed, QStringLiteral("the chip's signature is not known; --force goes on all the same")};
    if (line.chip && chip.name.compare(*line.chip, Qt::CaseInsensitive) != 0)
        throw Failure{ChipSideFailed,
                      QStringLiteral("found %1, not %2: nothing erased or written").arg(chip.name, *line.chip)};

    if (line.readFile) {
        FlashGrid grid;
        ConsoleProgress progress(err, "read", chip.flashEnd + 1);
        AVR_READ_FLASH(*port, grid, progress, chip.flashEnd);
        progress.finish();
        stopIfAsked();
        try {
            ReplacingFile file(*line.readFile);
            file.write(formatImageFile(*line.readFile, grid));
            file.commit();
        } catch (const PlatformError &error) {
            throw Failure{UsageFileOrPort, *line.readFile + QStringLiteral(": ") + error.text()};
        }
        println(out, QStringLiteral("read: %1 words into %2").arg(progress.done()).arg(*line.readFile));
    }
    if (line.erase) {
        AVR_ERASE(*port, chip.eraseWaitMs);
        throwIfLost(*port);
        println(out, QStringLiteral("erase: done"));
    }

    // A grid of the chip's size holding a file's words, as "open" fills it.
    const auto gridOf = [&](const FlashImage &image, const QString &path, FlashGrid &grid) {
        grid.generateGrid(chip.flashEnd);
        const FlashImage::LeftOut leftOut = image.applyTo(grid);
        if (leftOut.words > 0)
            println(err, QStringLiteral("%1: %2 words from address %3 on do not fit into the chip and are left out")
                             .arg(path)
                             .arg(leftOut.words)
                             .arg(hexWordText(quint16(leftOut.firstAddress))));
    };
    FlashGrid writtenGrid;
    if (line.writeFile) {
        gridOf(*written, *line.writeFile, writtenGrid);
        const FlashWriteSettings settings{.maxBlankRun = line.maxBlank.value_or(stored.maxBlank),
                                          .programAll = line.programAll || stored.programAll,
                                          .writeWaitMs = line.writeWait.value_or(stored.writeWait),
                                          .pageWords = chip.pageWords,
                                          .pageWriteWaitMs = chip.pageWriteWaitMs};
        ConsoleProgress progress(err, "write", chip.flashEnd + 1);
        AVR_WRITE_FLASH(*port, writtenGrid, progress, chip.flashEnd, settings);
        progress.finish();
        stopIfAsked();
        println(out, QStringLiteral("write: %1 words").arg(progress.done()));
    }
    if (line.verify || line.verifyFile) {
        FlashGrid comparedGrid;
        const FlashGrid *against = &writtenGrid;
        if (line.verifyFile) {
            gridOf(*compared, *line.verifyFile, comparedGrid);
            against = &comparedGrid;
        }
        ConsoleProgress progress(err, "verify", chip.flashEnd + 1);
        const QStringList differences = AVR_VERIFY_FLASH(*port, *against, progress, chip.flashEnd);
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
        println(out, QStringLiteral("verify ok"));
    }
    return 0;
}

} // namespace

int runChipWork(const CommandLine &line, std::FILE *out, std::FILE *err)
{
    stopSignal = 0;
    struct sigaction action = {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    const Stored stored = storedSettings();
    const QString portName = line.port.value_or(stored.port);
    // The port is released when work() returns or leaves by an error.
    try {
        const int status = work(line, stored, portName, out, err);
        return stopSignal != 0 ? 128 + stopSignal : status;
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
