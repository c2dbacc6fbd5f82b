// Speed and memory of the flash operations through the real main window
// (offscreen) and a simulated ATmega103 with FlashWriteWait 0, and the
// window's read beside the command line's, and what a line settle delay
// adds to a read. The write
// loads the chip's page buffer and writes its 512 pages; the waits for the
// page writes are the chip's time, not the program's, so the tick counter
// is the test support's FakeTicks, which lets every wait pass at once and
// leaves the program's own work to be measured. Prints each figure next to
// its budget and exits non-zero when one is missed.
//   ninja -C <build> bench_flash && <build>/bench_flash

#include "buffer/flashgrid.h"
#include "cli/chipwork.h"
#include "cli/commandline.h"
#include "core/lines.h"
#include "core/state.h"
#include "dialogs/form6.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/benchreport.h"
#include "support/fixtures.h"
#include "support/lineops.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/statuspanels.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

constexpr qint32 Words = 65536;
constexpr qint32 PageWords = 128;
constexpr quint64 FrameLineOperations = OpsPerFrame;
constexpr quint64 LineOperationsPerWord = OpsPerWordRead;
constexpr quint64 LineOperationsPerPageWrite = OpsPerPageWrite;
constexpr double MicrosecondsPerWordBudget = 6.0;
constexpr double GenerateGridBudgetMs = 10.0;
constexpr double GridMemoryBudgetMb = 8.0;
constexpr double WindowToCommandLineBudget = 1.1;
constexpr int Runs = 3;

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs one flash command over the whole chip a few times; reports the best
// time per word (other processes on the machine only ever slow a run
// down) and the line operations per word the chip saw, which must add up
// to exactly the expected number (without the frame).
void measureOperation(const char *name, SimChip &chip, quint64 expectedLines, const std::function<void()> &command)
{
    double bestMicrosecondsPerWord = 0;
    quint64 lines = 0;
    for (int run = 0; run < Runs; ++run) {
        const quint64 linesBefore = chip.counters.lineOperations;
        QElapsedTimer timer;
        timer.start();
        command();
        const double microsecondsPerWord = double(timer.nsecsElapsed()) / 1000.0 / Words;
        lines = chip.counters.lineOperations - linesBefore - FrameLineOperations;
        if (run == 0 || microsecondsPerWord < bestMicrosecondsPerWord)
            bestMicrosecondsPerWord = microsecondsPerWord;
    }
    report(qPrintable(QStringLiteral("%1: time per word").arg(QLatin1String(name))), bestMicrosecondsPerWord,
           "<=", MicrosecondsPerWordBudget, "us", bestMicrosecondsPerWord <= MicrosecondsPerWordBudget);
    const double linesPerWord = double(lines) / Words;
    report(qPrintable(QStringLiteral("%1: line operations per word").arg(QLatin1String(name))), linesPerWord,
           "==", double(expectedLines) / Words, "ops", lines == expectedLines);
}

// Lines that count the changes of DTR, RTS and the break they pass on.
class ChangeCounter : public Lines {
public:
    explicit ChangeCounter(std::unique_ptr<Lines> port) : port_(std::move(port)) {}
    void setDtr(bool on) override { ++count, port_->setDtr(on); }
    void setRts(bool on) override { ++count, port_->setRts(on); }
    void setBreak(bool on) override { ++count, port_->setBreak(on); }
    bool cts() override { return port_->cts(); }
    quint64 count = 0;

private:
    std::unique_ptr<Lines> port_;
};

double cpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The best of a few runs of a whole-chip operation: this process's CPU
// time per word.
double bestCpuMicrosecondsPerWord(const std::function<void()> &operation)
{
    double best = 0;
    for (int run = 0; run < Runs; ++run) {
        const double start = cpuSeconds();
        operation();
        const double microseconds = (cpuSeconds() - start) * 1e6 / Words;
        if (run == 0 || microseconds < best)
            best = microseconds;
    }
    return best;
}

// generateGrid(0xFFFF) on grids never sized before, in a view like the
// main window's; the best of a few, so that it measures the sizing itself
// and not the system mapping fresh memory pages.
double generateGridMs()
{
    double best = 0;
    for (int run = 0; run < Runs; ++run) {
        FlashGrid grid;
        QTableView view;
        view.setModel(&grid);
        QElapsedTimer timer;
        timer.start();
        grid.generateGrid(0xFFFF);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (run == 0 || ms < best)
            best = ms;
    }
    return best;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ProgramFixture program;
    FakeTicks ticks;
    Form1->show();
    QApplication::processEvents();

    const QString chipName = QStringLiteral("ATmega103");
    SimChip &chip = *simulatedChip(chipName);
    for (qint32 address = 0; address < Words; ++address)
        chip.flash()[size_t(address)] = quint16(address * 40503u);  // every word a different text

    const double residentBefore = residentMb();

    // The program's first sizing also pays for the first touch of the
    // grid's memory by the system (page faults), once per run; shown for
    // information, the budget applies to the figure at the end.
    QElapsedTimer firstSizing;
    firstSizing.start();
    Form1->generateGrid(0xFFFF);
    std::printf("%-44s %10.3f ms   (information: first sizing in the program)\n", "generateGrid(0xFFFF) in the window",
                double(firstSizing.nsecsElapsed()) / 1e6);

    state.ComPort = SimPortPrefix + chipName;
    state.FlashWriteWait = 0;
    state.ProgrammAll = true;
    Form1->Button2Click();
    Form1->Chip1Click();
    if (Form1->FlashEnd() != Words - 1) {
        std::printf("the simulated chip was not identified (FlashEnd %d)\n", Form1->FlashEnd());
        return 2;
    }

    // A read and a verify first check, in a frame of their own, that the
    // lock bits let the flash be read.
    const quint64 lockCheckLines = OpsPerFrame + OpsPerInstruction;
    const quint64 readLines = LineOperationsPerWord * Words + lockCheckLines;
    measureOperation("read", chip, readLines, [] { Form1->Button10Click(); });

    const double gridMb = residentMb() - residentBefore;
    report("memory added by the grid of 65,536 read words", gridMb, "<=", GridMemoryBudgetMb, "MB",
           gridMb <= GridMemoryBudgetMb);

    // The window's read against the command line's, in this process on the
    // same chip: the window's events every few ms and its panel and title
    // may cost little more than the terminal's progress line.
    CommandLine readLine;
    readLine.port = state.ComPort;
    readLine.readFile = QStringLiteral("/dev/null");
    std::FILE *discard = std::fopen("/dev/null", "w");
    const double windowCpu = bestCpuMicrosecondsPerWord([] { Form1->Button10Click(); });
    const double commandLineCpu = bestCpuMicrosecondsPerWord([&] { runChipWork(readLine, discard, discard); });
    std::fclose(discard);
    std::printf("%-44s %10.3f us   %s\n", "read: CPU per word, window", windowCpu, "(information)");
    std::printf("%-44s %10.3f us   %s\n", "read: CPU per word, command line", commandLineCpu, "(information)");
    report("read: window's CPU per word / command line's", windowCpu / commandLineCpu, "<=", WindowToCommandLineBudget,
           "x", windowCpu <= WindowToCommandLineBudget * commandLineCpu);

    // A difference would open the modal result window; close it so that
    // the benchmark reports instead of waiting.
    QTimer closeResult;
    QObject::connect(&closeResult, &QTimer::timeout, [] {
        if (Form6->isVisible())
            Form6->close();
    });
    closeResult.start(100);
    measureOperation("verify", chip, readLines, [] { Form1->Button5Click(); });
    const bool verifyOk = Form1->panelText(TForm1::ProgressPanel) == QStringLiteral("verify ok");
    std::printf("%-44s %s\n", "verify after read", verifyOk ? "verify ok" : "DIFFERENCES");
    noteMissed(verifyOk);

    // Each word's two loads, and a page write after each page's last word.
    const quint64 writeLines = LineOperationsPerWord * Words + LineOperationsPerPageWrite * (Words / PageWords);
    measureOperation("write", chip, writeLines, [] { Form1->Button11Click(); });

    // What a line settle delay adds: it follows every change of a line, so
    // the changes per word, counted on the port, times the delay.
    auto *changes = new ChangeCounter(std::move(state.PortHandle));
    state.PortHandle.reset(changes);
    Form1->Button10Click();
    const double changesPerWord = double(changes->count) / Words;
    std::printf("%-44s %10.1f ms   (information: %.1f line changes per word)\n",
                "read: time a line delay of 1 ms adds per word", changesPerWord * 1.0, changesPerWord);

    const double generateMs = generateGridMs();
    report("generateGrid(0xFFFF) on a fresh grid", generateMs, "<=", GenerateGridBudgetMs, "ms",
           generateMs <= GenerateGridBudgetMs);

    return benchmarkStatus();
}
