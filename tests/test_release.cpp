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

// Whether the terminal has its exclusive flag set.
bool exclusive(int fd)
{
    int flag = 0;
    return ::ioctl(fd, TIOCGEXCL, &flag) == 0 && flag != 0;
}

} // namespace

class ReleaseTest : public QObject {
    Q_OBJECT
private slots:
    void ctrlCOnTheCommandLine();
    void sigtermToTheWindow();
};

void ReleaseTest::ctrlCOnTheCommandLine()
{
    ProgramRunner runner;
    QProcess program;
    runner.start(program, {QStringLiteral("--port"), QStringLiteral("sim:") + Chip, QStringLiteral("--write"), Blink,
                           QStringLiteral("--write-wait"), QStringLiteral("20")});
    // Into the write: past the identification, RESET low again, a few words.
    QByteArray out;
    QTRY_VERIFY((out += program.readAllStandardOutput()).contains("chip:"));
    QTRY_COMPARE(runner.chipReset(Chip), QStringLiteral("low"));
    QTest::qWait(200);
    QCOMPARE(runner.chipPort(Chip), QStringLiteral("open"));
    ::kill(pid_t(program.processId()), SIGINT);
    QCOMPARE(ProgramRunner::finished(program).status, 130);
    QCOMPARE(runner.chipReset(Chip), QStringLiteral("high"));
    QCOMPARE(runner.chipPort(Chip), QStringLiteral("closed"));
    // Stopped at a word: the chip holds the image's start and not its end.
    const QByteArray flash = runner.chipFlash(Chip);
    QVERIFY(flash.startsWith("\x18\xC0"));  // the reset vector's rjmp
    QCOMPARE(flash.mid(2 * 97, 2), QByteArray("\xFF\xFF"));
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
