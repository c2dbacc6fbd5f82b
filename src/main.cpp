#include "cli/chipwork.h"
#include "cli/commandline.h"
#include "core/state.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/shutdown.h"
#include "window/startup.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>

#include <cstdio>

namespace {

QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Qt aborts when it finds no platform to draw on, with advice to reinstall;
// a machine without a desktop (a server, an ssh session) needs the command
// line instead. A platform named in QT_QPA_PLATFORM is left to Qt.
bool displayFound()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char *argv[])
{
    // --help and --version answer on the terminal, without a display.
    const CommandLine line = parseCommandLine(argumentList(argc, argv));
    if (!line.error.isEmpty()) {
        const QString usage = line.memoryStepLine ? CommandLine::avrdudeStyleHelp() : CommandLine::helpText();
        std::fprintf(stderr, "%s\n\n%s", qPrintable(line.error), qPrintable(usage));
        return 2;
    }
    if (line.help || line.version) {
        std::fputs(qPrintable(line.help ? CommandLine::helpText() : CommandLine::versionText()), stdout);
        return 0;
    }
    if (line.chipWork()) {
        // No window, no display: the same chip operations from a script.
        QCoreApplication app(argc, argv);
        return runChipWork(line, stdout, stderr);
    }

    if (!displayFound()) {
        std::fputs("no display found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set), so the window "
                   "cannot open; without a window the command line reads, writes and verifies a chip: see "
                   "ferrowick --help\n",
                   stderr);
        return 2;
    }
    resetSharedState();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("example.zandrel.Ferrowick"));
    QIcon icon;
    for (const int size : {32, 64, 256})
        icon.addFile(QStringLiteral(":/icons/ferrowick-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    releasePortOnEveryExit();
    // The window follows the user's language; the command line above stays
    // English, since scripts read its lines.
    installTranslations(QLocale::system());
    applyProgramFont();
    createForms();
    if (line.port)
        Form1->usePortForThisRun(*line.port);
    if (line.openFile)
        Form1->openAtStart(*line.openFile);
    Form1->show();
    const int result = app.exec();
    destroyForms();
    resetSharedState();  // releases the port and the target's RESET
    return result;
}
