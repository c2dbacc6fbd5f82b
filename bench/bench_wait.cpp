// Processor use of a flash write with the default write wait (6 ms after
// each byte), on the system's clock and a simulated AT90S2313: the waits
// sleep, so the write must use at most 5% of a core. Prints the figure next
// to its budget and exits with 1 when it is missed.

#include "buffer/flashgrid.h"
#include "core/state.h"
#include "support/fixtures.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace {

constexpr int Words = 100;  // 1.2 s of waits
constexpr double BudgetPercent = 5.0;

double processSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ProgramFixture program;
    state.ComPort = QStringLiteral("sim:AT90S2313");
    Form1->Button2Click();
    Form1->Chip1Click();
    for (int address = 0; address < Words; ++address)
        Form1->grid->setWordText(address, QStringLiteral("A5A5"));
    state.FlashWriteWait = 6;

    QElapsedTimer wall;
    wall.start();
    const double processBefore = processSeconds();
    Form1->Button11Click();
    const double percent = 100.0 * (processSeconds() - processBefore) / (double(wall.nsecsElapsed()) / 1e9);

    const bool met = percent <= BudgetPercent;
    std::printf("%-52s %7.1f %%  (budget %.0f %%)  %s\n", "processor use of a write with the default wait", percent,
                BudgetPercent, met ? "ok" : "MISSED");
    return met ? 0 : 1;
}
