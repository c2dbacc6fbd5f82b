// Makes the README's picture of the main window from the running program:
// a simulated AT90S2313 is programmed with the test fixture's avr-gcc
// output, read back into the grid, and the window grabbed offscreen.
//   tools_screenshot OUTPUT.png

#include "buffer/flashgrid.h"
#include "core/state.h"
#include "support/fixtures.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/startup.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyProgramFont();
    ProgramFixture program;
    Form1->show();
    state.ComPort = QStringLiteral("sim:AT90S2313");
    Form1->Button2Click();
    Form1->Chip1Click();
    program.dialogs.openAnswers.push_back(QStringLiteral(FERROWICK_TEST_DATA "/blink2313.hex"));
    Form1->ffne1Click();
    Form1->Button1Click();
    Form1->Button11Click();
    Form1->Button10Click();
    Form1->Button5Click();
    QApplication::processEvents();
    Form1->grid->flushChanges();
    QApplication::processEvents();
    if (!Form1->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
