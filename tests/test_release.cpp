// The port and the target's RESET are released on every way out of the
// program, as seen on the port itself: the simulated chip's RESET and
// port, and a pseudo-terminal's exclusive flag.

#include "support/programrun.h"

#include <QSettings>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString Blink = QStringLiteral(FERROWICK_TEST_DATA "/blink2313.hex");
const QString Chip = QStringLiteral("AT90S2313");

// A stored job that the file trigger runs by itself a moment after the
// window starts: the job word's steps, on the port given, for Blink.
void storeAutomaticJob(const ProgramRunner &runner, const QString &port, int jobWord)
{
    QSettings store(runner.settingsFile(), QSettings::IniFormat);
    store.setValue(QStringLiteral("PosX"), 0);
    store.setValue(QStringLiteral("PosY"), 0);
    store.setValue(QStringLiteral("AutomatikMode"), jobWord);
    store.setValue(QStringLiteral("FlashWriteWait"), 5);
    store.setValue(QStringLiteral("LastFile"), Blink);
    store.setValue(QStringLiteral("ComPort"), port);
    store.setValue(QStringLiteral("ProgrammAll"), 0);
    store.setValue(QStringLiteral("MaxFFFF_is_end_of_programming"), 20);
    store.setValue(QStringLiteral("OhneMeldungÜberschreiben"), 1);
    store.setValue(QStringLiteral("Program used"), 1);
}

// Each line operation of the simulated port takes 200 µs, as a USB round
// trip does: a write of the blink program takes seconds, so a signal
// lands in it.
class SlowLines {
public:
    SlowLines() { qputenv("FERROWICK_SIM_LINE_COST_US", "200"); }
    ~SlowLines() { qunsetenv("FERROWICK_SIM_LINE_COST_US"); }
    SlowLines(const SlowLines &) = delete;
    SlowLines &operator=(const SlowLines &) = delete;
};

// Stopped at a word: the chip holds the image's start, the reset vector's
// rjmp, and not its end, the rjmp to itself at word 78.
bool writtenInPart(const QByteArray &flash)
{
    return flash.startsWith("\x18\xC0") && flash.mid(2 * 78, 2) == QByteArray("\xFF\xFF");
}

// Whether the terminal has its exclusive flag set.
bool exclusive(int fd)
{
    int flag = 0;
    return ::ioctl(fd, TIOCGEXCL, &flag) == 0 && flag != 0;
}

}  // namespace

class ReleaseTest : public QObject {
    Q_OBJECT
private slots:
    void signalsOnTheCommandLine_data();
    void signalsOnTheCommandLine();
    void signalsToTheWindow_data();
    void signalsToTheWindow();
    void sigtermToTheWindow();
};

void ReleaseTest::signalsOnTheCommandLine_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("step");
    QTest::addColumn<int>("status");
    const QStringList write{QStringLiteral("--write"), Blink};
    QTest::newRow("Ctrl+C in a write") << int(SIGINT) << write << 130;
    QTest::newRow("SIGTERM in a write") << int(SIGTERM) << write << 143;
    QTest::newRow("SIGHUP in a write") << int(SIGHUP) << write << 129;
    QTest::newRow("SIGHUP in a read") << int(SIGHUP) << QStringList{QStringLiteral("--read"), QStringLiteral("-")}
                                      << 129;
}

void ReleaseTest::signalsOnTheCommandLine()
{
    QFETCH(int, signal);
    QFETCH(QStringList, step);
    QFETCH(int, status);
    const SlowLines slow;
    ProgramRunner runner;
    QProcess program;
    runner.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("sim:") + Chip} + step);
    // Into the step: past the identification, RESET low again.
    QByteArray steps;
    QTRY_VERIFY_WITH_TIMEOUT(
        (steps += program.readAllStandardOutput() + program.readAllStandardError()).contains("chip:"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(runner.chipReset(Chip), QStringLiteral("low"), 15000);
    QCOMPARE(runner.chipPort(Chip), QStringLiteral("open"));
    ::kill(pid_t(program.processId()), signal);
    QCOMPARE(ProgramRunner::finished(program).status, status);
    QCOMPARE(runner.chipReset(Chip), QStringLiteral("high"));
    QCOMPARE(runner.chipPort(Chip), QStringLiteral("closed"));
    if (step.first() == QStringLiteral("--write"))
        QVERIFY(writtenInPart(runner.chipFlash(Chip)));
}

void ReleaseTest::signalsToTheWindow_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void ReleaseTest::signalsToTheWindow()
{
    // The window's job finds the chip, erases it and writes it; the signal
    // comes in the write, which alone would take seconds on the slow lines.
    QFETCH(int, signal);
    const SlowLines slow;
    ProgramRunner runner;
    runner.setChipFlash(Chip, QByteArray(2048, 0));
    storeAutomaticJob(runner, QStringLiteral("sim:") + Chip, 0x3F);  // open, find, reload, erase, write
    QProcess window;
    runner.start(window, {}, ProgramRunner::Display::Offscreen);
    // Erased (the flash the chip keeps as RESET goes high), then RESET low again.
    QTRY_VERIFY_WITH_TIMEOUT(runner.chipFlash(Chip) == QByteArray(2048, '\xFF'), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(runner.chipReset(Chip), QStringLiteral("low"), 15000);
    ::kill(pid_t(window.processId()), signal);
    QCOMPARE(ProgramRunner::finished(window).status, 0);
    QCOMPARE(runner.chipReset(Chip), QStringLiteral("high"));
    QCOMPARE(runner.chipPort(Chip), QStringLiteral("closed"));
    QVERIFY(writtenInPart(runner.chipFlash(Chip)));
}

void ReleaseTest::sigtermToTheWindow()
{
    // Two windows at once (the file trigger takes seconds to start a job):
    // one programs a simulated chip, the other only opens a terminal.
    ProgramRunner programming;
    storeAutomaticJob(programming, QStringLiteral("sim:") + Chip, 0x3F);  // open, find, reload, erase, write
    int master = -1;
    int slave = -1;
    char name[64] = {};
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ProgramRunner holding;
    storeAutomaticJob(holding, QString::fromLocal8Bit(name), 0x03);  // open the port, and leave it open
    QProcess programmingWindow;
    programming.start(programmingWindow, {}, ProgramRunner::Display::Offscreen);
    QProcess holdingWindow;
    holding.start(holdingWindow, {}, ProgramRunner::Display::Offscreen);

    QTRY_COMPARE_WITH_TIMEOUT(programming.chipReset(Chip), QStringLiteral("low"), 15000);
    ::kill(pid_t(programmingWindow.processId()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(exclusive(slave), 15000);
    ::kill(pid_t(holdingWindow.processId()), SIGTERM);

    QCOMPARE(ProgramRunner::finished(programmingWindow).status, 0);
    QCOMPARE(programming.chipReset(Chip), QStringLiteral("high"));
    QCOMPARE(programming.chipPort(Chip), QStringLiteral("closed"));
    QCOMPARE(ProgramRunner::finished(holdingWindow).status, 0);
    QVERIFY(!exclusive(slave));
    ::close(master);
    ::close(slave);
}

QTEST_MAIN(ReleaseTest)
#include "test_release.moc"
