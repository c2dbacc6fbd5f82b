// The command line of the window program, the window without a display, a
// port given for one run, and the port released when the program is told to
// end.

#include "cli/commandline.h"
#include "core/errors.h"
#include "core/state.h"
#include "dialogs/form2.h"
#include "support/dialogdriver.h"
#include "support/fixtures.h"
#include "support/programrun.h"
#include "window/form1.h"
#include "window/forms.h"
#include "window/shutdown.h"
#include "window/startup.h"

#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>

#include <csignal>

// Each slot runs in the order declared, once for every row that its _data slot adds. The tests
// that launch the built program rely on FERROWICK_PROGRAM naming it.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    // The port's captions are fitted to the program's font.
    void initTestCase() { applyProgramFont(); }
    void commandLines_data();
    void commandLines();
    void versionAndHelpNeedNoDisplay_data();
    void versionAndHelpNeedNoDisplay();
    void windowWithoutDisplayPointsToTheCommandLine_data();
    void windowWithoutDisplayPointsToTheCommandLine();
    void portForThisRunLeavesTheStoredPort();
    void portForThisRunIsNotStoredOnTheFirstStart();
    void portChosenDuringTheRunIsStored();
    void terminationEndsTheRunInsteadOfKillingIt();
};

// Every row gives the expected help and version flags, the expected port, and the expected error
// text. An empty error means the arguments parse without one.
void StartupTest::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::addColumn<QString>("port");  // "-" for none
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing") << QStringList{} << false << false << "-"
                             << "";
    QTest::newRow("--help") << QStringList{"--help"} << true << false << "-"
                            << "";
    QTest::newRow("-v") << QStringList{"-v"} << false << true << "-"
                        << "";
    QTest::newRow("--port") << QStringList{"--port", "/dev/ttyUSB0"} << false << false << "/dev/ttyUSB0"
                            << "";
    QTest::newRow("--port=") << QStringList{"--port=sim:AT90S2313"} << false << false << "sim:AT90S2313"
                             << "";
    // A port made only of a space counts as no value. The port column is never compared for this
    // row, because commandLines returns once the error matches.
    QTest::newRow("empty port") << QStringList{"--port", " "} << false << false << ""
                                << "--port needs a value.";
    // The expected message names the option without its leading dashes, so "--wipe" is reported as
    // 'wipe'.
    QTest::newRow("unknown option") << QStringList{"--wipe"} << false << false << "-"
                                    << "Unknown option 'wipe'.";
    // A single FILE argument is accepted, but it sets neither help, version nor port.
    QTest::newRow("a file to open") << QStringList{"image.hex"} << false << false << "-"
                                    << "";
    QTest::newRow("two files") << QStringList{"image.hex", "other.hex"} << false << false << "-"
                               << "Unexpected argument 'other.hex'.";
    // When there is chip work such as --erase, a FILE argument is rejected. The message points the
    // user to --write or --verify-file instead.
    QTest::newRow("a file to open with chip work")
        << QStringList{"--erase", "image.hex"} << false << false << "-"
        << "Unexpected argument 'image.hex': the file to open is for the window; use --write or --verify-file "
           "without one.";
}

void StartupTest::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(QString, port);
    QFETCH(QString, error);
    // The program name is put first, as in argv, so the listed arguments are the ones that follow
    // it.
    const CommandLine line = parseCommandLine(QStringList{QStringLiteral("ferrowick")} + arguments);
    QCOMPARE(line.error, error);
    // A failed parse leaves the other fields unchecked, so error rows need no exact values in
    // them.
    if (!error.isEmpty())
        return;
    QCOMPARE(line.help, help);
    QCOMPARE(line.version, version);
    // An absent port becomes "-". For example, "nothing" yields no port, so it compares "-"
    // against "-".
    QCOMPARE(line.port.value_or(QStringLiteral("-")), port);
}

void StartupTest::versionAndHelpNeedNoDisplay_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("--version") << "--version" << 0 << "Ferrowick V1.0.5 Beta";
    QTest::newRow("--help") << "--help" << 0 << "Usage: ferrowick [options] [FILE]";
    // An empty first line marks the failure row. Its output is checked on standard error for the
    // unknown-option message instead.
    QTest::newRow("bad usage") << "--bogus" << 2 << "";
}

void StartupTest::versionAndHelpNeedNoDisplay()
{
    QFETCH(QString, argument);
    QFETCH(int, exitCode);
    QFETCH(QString, firstLine);
    QProcess program;
    // With both display variables removed and the xcb platform forced, any window setup would
    // fail. A clean exit therefore shows these options are answered before the program touches a
    // display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));  // would fail without a display
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(FERROWICK_PROGRAM), {argument});
    // The process gets up to 10 seconds to finish, so a hang fails the test instead of blocking
    // it.
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // On success the text is read from standard output; on a non-zero exit it is read from
    // standard error.
    const QString output = QString::fromLocal8Bit(exitCode == 0 ? program.readAllStandardOutput()
                                                                : program.readAllStandardError());
    if (!firstLine.isEmpty())
        QCOMPARE(output.section(u'\n', 0, 0), firstLine);
    else
        QVERIFY(output.startsWith(QStringLiteral("Unknown option 'bogus'.")));
}

void StartupTest::windowWithoutDisplayPointsToTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("the window alone") << QStringList{};
    QTest::newRow("with a port") << QStringList{"--port", "sim:ATtiny85"};
    QTest::newRow("with a file") << QStringList{"image.hex"};
}

void StartupTest::windowWithoutDisplayPointsToTheCommandLine()
{
    QFETCH(QStringList, arguments);
    ProgramRunner runner;
    QProcess program;
    // Display::Unset starts the program with no display available, so it has to stop on its own
    // with status 2.
    runner.start(program, arguments, ProgramRunner::Display::Unset);
    const ProgramRunner::Run run = ProgramRunner::finished(program);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.startsWith(QStringLiteral("no display found")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("ferrowick --help")), qPrintable(run.err));
    // Nothing of Qt's platform plugins was tried, nor anything stored.
    QVERIFY2(!run.err.contains(QStringLiteral("plugin")), qPrintable(run.err));
    // No settings file may appear, because the run ends before anything is stored.
    QVERIFY(!QFile::exists(runner.settingsFile()));
}

void StartupTest::portForThisRunLeavesTheStoredPort()
{
    ProgramFixture program;
    // Com3 is stored first, so the test can check that the port given for this run does not
    // replace it in the store.
    storeView().setValue(QStringLiteral("ComPort"), QStringLiteral("Com3"));
    // The run's port is set before FormActivate, which loads the store and would otherwise take
    // Com3.
    Form1->usePortForThisRun(QStringLiteral("sim:AT90S2313"));
    runEntryPoint([] { Form1->FormActivate(); });  // the store holds only the port
    QCOMPARE(state.ComPort, QStringLiteral("sim:AT90S2313"));
    QCOMPARE(Form1->Button2->text(), QStringLiteral("sim 2313 open"));

    // Closing the form writes the store, yet the stored port must still read Com3.
    Form1->FormClose();
    QCOMPARE(storeView().value(QStringLiteral("ComPort")).toString(), QStringLiteral("Com3"));
}

// With an empty store, the first close has to write defaults. The run's port must not leak in
// among them.
void StartupTest::portForThisRunIsNotStoredOnTheFirstStart()
{
    ProgramFixture program;  // nothing stored yet
    Form1->usePortForThisRun(QStringLiteral("sim:ATtiny85"));
    runEntryPoint([] { Form1->FormActivate(); });
    QCOMPARE(state.ComPort, QStringLiteral("sim:ATtiny85"));

    Form1->FormClose();
    // The first close stores the start values, the port's among them.
    QCOMPARE(storeView().value(QStringLiteral("ComPort")).toString(), SharedState().ComPort);
}

// A port picked in the dialog replaces the run's port, and unlike that port it is kept in the
// store when the form closes.
void StartupTest::portChosenDuringTheRunIsStored()
{
    ProgramFixture program;
    storeView().setValue(QStringLiteral("ComPort"), QStringLiteral("Com3"));
    Form1->usePortForThisRun(QStringLiteral("/dev/ttyUSB0"));
    runEntryPoint([] { Form1->FormActivate(); });
    // Port1Click opens Form2 modally. The second lambda ticks Com5 and presses OK while the dialog
    // is up, and driveModal must report that this went through.
    QVERIFY(driveModal(
        Form2, [] { Form1->Port1Click(); },
        [] {
            Form2->Com5->setChecked(true);
            Form2->ok->click();
        }));
    QCOMPARE(state.ComPort, QStringLiteral("Com5"));

    Form1->FormClose();
    QCOMPARE(storeView().value(QStringLiteral("ComPort")).toString(), QStringLiteral("Com5"));
}

void StartupTest::terminationEndsTheRunInsteadOfKillingIt()
{
    // Killed at once, the program would leave the port in break and the
    // target in reset; told to end, it leaves its event loop and releases
    // the port on its way out.
    releasePortOnEveryExit();
    // The zero-delay timer raises SIGTERM only once exec below has started the event loop, so the
    // signal arrives during a run.
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    // If the signal does not end the loop, this timer exits with code 1 after 5 seconds, so the
    // test fails instead of hanging.
    QTimer failSafe;
    failSafe.setSingleShot(true);
    QObject::connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    failSafe.start(5000);
    // An exit code of 0 shows the loop was ended by the termination handling and not by the
    // fail-safe timer.
    QCOMPARE(QCoreApplication::exec(), 0);
}

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
