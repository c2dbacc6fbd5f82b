// The command line's chip work, run as a user runs it: the program itself,
// without a display, against simulated chips, real files and a
// pseudo-terminal.

#include "link/serialport.h"
#include "support/files.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <pty.h>
#include <unistd.h>

namespace {

const QString Blink = QStringLiteral(FERROWICK_TEST_DATA "/blink2313.hex");

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Starts the program with no display and an empty settings store.
void start(QProcess &program, const QStringList &arguments, const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));  // a window would fail
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(FERROWICK_PROGRAM), arguments);
}

Run finished(QProcess &program)
{
    Run run;
    if (!program.waitForFinished(20000) || program.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = program.exitCode();
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

} // namespace

class ChipWorkTest : public QObject {
    Q_OBJECT
private slots:
    void runs_data();
    void runs();
    void readWritesTheChipToAFile();
    void aHeldPortFailsAtOnce();
    void terminationStopsAtTheNextWord();

private:
    Run run(const QStringList &arguments)
    {
        QProcess program;
        start(program, arguments, home_.path());
        return finished(program);
    }

    QTemporaryDir home_;
    QTemporaryDir files_;
};

void ChipWorkTest::runs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // the whole standard output
    QTest::addColumn<QString>("err");  // what standard error must contain

    // The program's own words as a word-list file, word 5 (C019) flipped.
    const QString flipped = files_.filePath(QStringLiteral("flipped.rom"));
    QFile words(QStringLiteral(FERROWICK_TEST_DATA "/blink2313.words"));
    QVERIFY(words.open(QIODevice::ReadOnly));
    QByteArray flippedWords = "00" + words.readAll().replace("\n", "\r\n00");
    flippedWords.chop(2);
    flippedWords.replace("000005:C019", "000005:1234");
    writeFile(flipped, flippedWords);
    const QString broken = files_.filePath(QStringLiteral("broken.hex"));
    writeFile(broken, ":0400000001020304F2\r\n");
    const QString chip = QStringLiteral("chip: AT90S2313, 1024 words of flash\n");

    QTest::newRow("erase, write, verify") << QStringList{"--port", "sim:AT90S2313", "--erase", "--write", Blink,
                                                        "--verify"}
                                          << 0 << chip + "erase: done\nwrite: 98 words\nverify ok\n" << "";
    QTest::newRow("steps run in their order, whatever the line's")
        << QStringList{"--verify", "--write", Blink, "--port", "sim:AT90S2313", "--erase"} << 0
        << chip + "erase: done\nwrite: 98 words\nverify ok\n" << "";
    QTest::newRow("a flipped word is named")
        << QStringList{"--port", "sim:AT90S2313", "--erase", "--write", Blink, "--verify-file", flipped} << 1
        << chip + "erase: done\nwrite: 98 words\n"
        << "verify: 1 difference (address;chip;file)\n0005;C019;1234\n";
    QTest::newRow("a paged ATmega103") << QStringList{"--port", "sim:ATmega103", "--erase", "--write", Blink,
                                                      "--verify"}
                                       << 0 << "chip: ATMega103, 65536 words of flash\nerase: done\nwrite: 98 words\n"
                                                 "verify ok\n"
                                       << "";
    QTest::newRow("a wrong chip is not programmed")
        << QStringList{"--port", "sim:AT90S2313", "--chip", "AT90S8515", "--erase", "--write", Blink} << 1 << chip
        << "found AT90S2313, not AT90S8515: nothing erased or written";
    QTest::newRow("an unknown chip is not programmed")
        << QStringList{"--port", "sim:sig-1E9102", "--erase"} << 1 << "chip: not found, 1024 words of flash\n"
        << "the chip's signature is not known";
    QTest::newRow("an unknown chip with --force")
        << QStringList{"--port", "sim:sig-1E9102", "--erase", "--force"} << 0
        << "chip: not found, 1024 words of flash\nerase: done\n" << "";
    QTest::newRow("no chip") << QStringList{"--port", "sim:nochip-low", "--erase"} << 1 << ""
                             << "no chip answers on sim:nochip-low";
    QTest::newRow("a missing file") << QStringList{"--port", "sim:AT90S2313", "--write", "/nowhere/x.hex"} << 2 << ""
                                    << "/nowhere/x.hex: Ungültiger Dateiname";
    QTest::newRow("a broken Intel HEX file") << QStringList{"--port", "sim:AT90S2313", "--write", broken} << 2 << ""
                                             << "Intel-HEX-Fehler in Zeile 2";
    QTest::newRow("a port that does not open") << QStringList{"--port", "/dev/ferrowick-missing", "--erase"} << 2
                                               << ""
                                               << "error opening /dev/ferrowick-missing: /dev/ferrowick-missing: no "
                                                  "such device";
    QTest::newRow("a number out of range") << QStringList{"--port", "sim:AT90S2313", "--write", Blink,
                                                          "--write-wait", "256"}
                                           << 2 << "" << "--write-wait takes a number from 0 to 255, not '256'.";
    QTest::newRow("--verify without a file") << QStringList{"--port", "sim:AT90S2313", "--verify"} << 2 << ""
                                             << "--verify checks against the --write file";
}

void ChipWorkTest::runs()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run result = run(arguments);
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, out);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
}

void ChipWorkTest::readWritesTheChipToAFile()
{
    // A fresh simulated chip is erased: the read gives 1024 words FFFF.
    const QString path = files_.filePath(QStringLiteral("read.hex"));
    const Run result = run({QStringLiteral("--port"), QStringLiteral("sim:AT90S2313"), QStringLiteral("--read"), path});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("chip: AT90S2313, 1024 words of flash\nread: 1024 words into %1\n").arg(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n"));
    QVERIFY(bytes.endsWith(":00000001FF\r\n"));
}

void ChipWorkTest::aHeldPortFailsAtOnce()
{
    int master = -1;
    int slave = -1;
    char name[64] = {};
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    {
        const auto held = SerialPort::open(QString::fromLocal8Bit(name));
        QVERIFY(held);
        const Run result = run({QStringLiteral("--port"), QString::fromLocal8Bit(name), QStringLiteral("--erase")});
        QCOMPARE(result.status, 2);
        QVERIFY2(result.err.contains(QStringLiteral("in use by another program")), qPrintable(result.err));
    }
    ::close(master);
    ::close(slave);
}

void ChipWorkTest::terminationStopsAtTheNextWord()
{
    // 100 ms of waits per word: the write would take minutes.
    QProcess program;
    start(program,
          {QStringLiteral("--port"), QStringLiteral("sim:AT90S2313"), QStringLiteral("--write"), Blink,
           QStringLiteral("--write-wait"), QStringLiteral("50")},
          home_.path());
    QVERIFY(program.waitForStarted());
    QByteArray out;
    QTRY_VERIFY((out += program.readAllStandardOutput()).contains("chip:"));
    ::kill(pid_t(program.processId()), SIGTERM);
    const Run result = finished(program);
    QCOMPARE(result.status, 143);
    QVERIFY(result.err.contains(QStringLiteral("stopped")));
}

QTEST_MAIN(ChipWorkTest)
#include "test_chipwork.moc"
