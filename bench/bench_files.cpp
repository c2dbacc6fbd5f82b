// Opening a word-list file of 65,536 lines into the grid of the largest
// chip (ATmega103, last word 0xFFFF), the same as Intel HEX after 4 MB of
// blank lines (which must cost no more than the lines themselves), and
// saving that full grid, through the File menu's commands. Each must take
// at most 50 ms; the slowest of several runs counts. Exits with 1 when a
// budget is missed.

#include "core/state.h"
#include "support/fixtures.h"
#include "support/windowchip.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

constexpr double BudgetMilliseconds = 50.0;
constexpr int Runs = 5;

// Each of the 65,536 lines is the address in six uppercase hex digits, a colon, the word (address
// * 7 + 3) & 0xFFFF in four, and CRLF; for address 1 that gives "000001:000A".
QByteArray fullWordList()
{
    QByteArray bytes;
    for (int address = 0; address <= 0xFFFF; ++address) {
        bytes += QByteArray::number(address, 16).toUpper().rightJustified(6, '0') + ':'
               + QByteArray::number((address * 7 + 3) & 0xFFFF, 16).toUpper().rightJustified(4, '0') + "\r\n";
    }
    return bytes;
}

// The slowest of the runs is kept, because the budget is checked against the worst case and not
// the average.
double slowestMilliseconds(const std::function<void()> &run)
{
    double slowest = 0;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        slowest = qMax(slowest, timer.nsecsElapsed() / 1e6);
    }
    return slowest;
}

bool report(const char *what, double milliseconds)
{
    const bool met = milliseconds <= BudgetMilliseconds;
    std::printf("%-52s %7.1f ms  (budget %.0f ms)  %s\n", what, milliseconds, BudgetMilliseconds,
                met ? "ok" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Offscreen is used only when no platform is already set, so the window can run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir directory;
    const QString opened = directory.filePath(QStringLiteral("full.rom"));
    const QString saved = directory.filePath(QStringLiteral("saved.rom"));
    const QString savedHex = directory.filePath(QStringLiteral("saved.hex"));
    const QString blankFirst = directory.filePath(QStringLiteral("blank-first.hex"));
    {
        QFile file(opened);
        // Exit code 2 marks a setup failure, which keeps it apart from 1, a missed budget.
        if (!file.open(QIODevice::WriteOnly) || file.write(fullWordList()) < 0)
            return 2;
    }

    ProgramFixture program;
    setWindowChip(0xFFFF);
    const auto openTime = [&](const QString &path) {
        return slowestMilliseconds([&] {
            // One dialog answer is queued per run, so each of the runs' clicks has a path to open.
            program.dialogs.openAnswers.push_back(path);
            Form1->ffne1Click();
        });
    };
    const double wordListOpenTime = openTime(opened);
    program.dialogs.saveAnswers.push_back(savedHex);
    // The grid just opened is saved once as saved.hex. That file is the Intel HEX case, and with 4
    // << 20 (4,194,304) newlines in front of it, it is the blank-first case.
    Form1->spe1Click();
    {
        QFile hex(savedHex);
        QFile file(blankFirst);
        if (!hex.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly)
            || file.write(QByteArray(4 << 20, '\n') + hex.readAll()) < 0)
            return 2;
    }
    const double hexOpenTime = openTime(savedHex);
    // The blank-first file is opened last, so the timed save below writes the words this open
    // loaded.
    const double blankFirstOpenTime = openTime(blankFirst);
    const double saveTime = slowestMilliseconds([&] {
        program.dialogs.saveAnswers.push_back(saved);
        Form1->spe1Click();
    });
    QFile result(saved);
    // A fast but wrong open or save exits 2 instead of giving a time, since the saved bytes must
    // equal the original list exactly.
    if (!program.messages.errors.isEmpty() || !result.open(QIODevice::ReadOnly) || result.readAll() != fullWordList()) {
        std::printf("the saved file differs from the one opened\n");
        return 2;
    }

    // All four reports run before they are combined, so every figure is printed even when an
    // earlier one misses.
    const bool openMet = report("open 65,536 lines into the 0xFFFF grid", wordListOpenTime);
    const bool hexMet = report("open it as Intel HEX", hexOpenTime);
    const bool blankFirstMet = report("open that after 4 MB of blank lines", blankFirstOpenTime);
    const bool saveMet = report("save the full 0xFFFF grid", saveTime);
    return openMet && hexMet && blankFirstMet && saveMet ? 0 : 1;
}
