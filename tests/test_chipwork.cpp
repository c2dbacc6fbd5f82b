// The command line's chip work, run as a user runs it: the program itself,
// without a display, against simulated chips, real files and a
// pseudo-terminal.

#include "cli/chipwork.h"
#include "cli/commandline.h"
#include "core/delay.h"
#include "core/stoprequest.h"
#include "link/serialport.h"
#include "link/simulatedchips.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/files.h"
#include "support/ordinaryuser.h"
#include "support/programrun.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The blink program's Intel HEX image, used by the write, verify and signal cases. Per the
// expected step lines, it puts 79 words (0000-004E) into flash.
const QString Blink = QStringLiteral(FERROWICK_TEST_DATA "/blink2313.hex");
const QString Chip2313 = QStringLiteral("AT90S2313");

// What an AT90S2313 holds before a run that must leave it alone: every
// word differs from erased flash and from the blink program's words.
QByteArray heldFlash()
{
    // Each word is stored low byte first. Word 0 is the bytes 00 5A, so it reads back as 5A00.
    // char(word) wraps every 256 words, so word 3FF reads back as 5AFF. The result is 2048 bytes
    // for the chip's 1024 words.
    QByteArray bytes;
    for (int word = 0; word < 1024; ++word)
        bytes.append(char(word)).append(char(0x5A));
    return bytes;
}

}  // namespace

// Every case runs the real program through ProgramRunner and checks its exit status, standard
// output and standard error. The exception is aStopAtTheEraseWritesNothing, which calls
// runChipWork in this process.
class ChipWorkTest : public QObject {
    Q_OBJECT
private slots:
    // Each case starts with new chips and an empty settings store.
    void init() { runner_.emplace(); }
    void runs_data();
    void runs();
    void refusalsLeaveTheChipAsItWas_data();
    void refusalsLeaveTheChipAsItWas();
    void readWritesTheChipToAFile();
    void readToStandardOutput_data();
    void readToStandardOutput();
    void readIntoAFifo();
    void readIntoAFolderThatTakesNoFile();
    void unreadableStoredSettingsAreNamed_data();
    void unreadableStoredSettingsAreNamed();
    void aHeldPortFailsAtOnce();
    void terminationStopsAtTheNextWord();
    void aStopAtTheEraseWritesNothing();
    void laggingLinesNeedALineDelay();
    void aChipThatNeverEchoesIsNoLineProblem();

private:
    // Runs the program to its end with the given arguments and returns its status, standard output
    // and standard error.
    ProgramRunner::Run run(const QStringList &arguments) { return runner_->run(arguments); }

    // Runs the program and sends it the signal once it has named the chip.
    ProgramRunner::Run signalledOnceFound(const QStringList &arguments, int signal)
    {
        // The output is read while the program runs, so that the signal can be timed against the
        // "chip:" line.
        QProcess program;
        runner_->start(program, arguments);
        QByteArray out;
        // Output is accumulated across polls because each readAllStandardOutput call takes only
        // what is new. If "chip:" does not appear within 10 s, no signal is sent and the run is
        // left to end by itself.
        if (QTest::qWaitFor([&] { return (out += program.readAllStandardOutput()).contains("chip:"); }, 10000))
            ::kill(pid_t(program.processId()), signal);
        // finished() only sees output that was not read yet. The part consumed while waiting is
        // put back in front, so result.out holds the whole standard output.
        ProgramRunner::Run result = ProgramRunner::finished(program);
        result.out.prepend(QString::fromLocal8Bit(out));
        return result;
    }

    // Held in an optional so that init() can build a fresh runner, with its own simulated chips
    // and settings store, before each case.
    std::optional<ProgramRunner> runner_;
    // Shared by all cases and by the _data functions, which write their input files here. Files
    // stay until the test object is destroyed.
    QTemporaryDir files_;
};

void ChipWorkTest::runs_data()
{
    // Each row gives the arguments, the exact exit status and standard output, and a part that
    // standard error must contain. In these rows, chip-side refusals end with 1, and argument,
    // file and port problems end with 2.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // the whole standard output
    QTest::addColumn<QString>("err");  // what standard error must contain

    // The program's own words as a word-list file, word 5 (C019) flipped.
    const QString flipped = files_.filePath(QStringLiteral("flipped.rom"));
    QFile words(QStringLiteral(FERROWICK_TEST_DATA "/blink2313.words"));
    QVERIFY(words.open(QIODevice::ReadOnly));
    // Puts "00" before each line and turns line ends into CRLF. For example, "0005:C019\n" becomes
    // "000005:C019\r\n00".
    QByteArray flippedWords = "00" + words.readAll().replace("\n", "\r\n00");
    // Drops the "00" that the replace left after the last line break.
    flippedWords.chop(2);
    // Only word 5 now differs from the blink image. The verify below must therefore report exactly
    // one difference at 0005.
    flippedWords.replace("000005:C019", "000005:1234");
    writeFile(flipped, flippedWords);
    const QString broken = files_.filePath(QStringLiteral("broken.hex"));
    writeFile(broken, ":0400000001020304F2\r\n");
    const QString chip = QStringLiteral("chip: AT90S2313, 1024 words of flash\n");

    // The plain sequence. Standard output is compared whole, so any extra or reordered step line
    // fails the row.
    QTest::newRow("erase, write, verify")
        << QStringList{"--port", "sim:AT90S2313", "--erase", "--write", Blink, "--verify"} << 0
        << chip + "erase: flash and EEPROM\nwrite: 79 words (0000-004E)\nverify: 79 words ok\n"
        << "";
    // Same output as the row above with the options shuffled. The steps are ordered by the
    // program, not by the order of the options.
    QTest::newRow("steps run in their order, whatever the line's")
        << QStringList{"--verify", "--write", Blink, "--port", "sim:AT90S2313", "--erase"} << 0
        << chip + "erase: flash and EEPROM\nwrite: 79 words (0000-004E)\nverify: 79 words ok\n"
        << "";
    // --verify-file checks against another file than the one written. The mismatch gives status 1
    // and goes to standard error as address;chip;file lines, while standard output ends after the
    // write line.
    QTest::newRow("a flipped word is named")
        << QStringList{"--port", "sim:AT90S2313", "--erase", "--write", Blink, "--verify-file", flipped} << 1
        << chip + "erase: flash and EEPROM\nwrite: 79 words (0000-004E)\n"
        << "verify: 1 difference (address;chip;file)\n0005;C019;1234\n";
    QTest::newRow("a paged ATmega103")
        << QStringList{"--port", "sim:ATmega103", "--erase", "--write", Blink, "--verify"} << 0
        << "chip: ATMega103, 65536 words of flash\nerase: flash and EEPROM\nwrite: 79 words in 1 "
           "page (0000-004E)\nverify: 79 words ok\n"
        << "";
    // The chip line is still printed before the refusal. The mismatch is caught after
    // identification but before any erase.
    QTest::newRow("a wrong chip is not programmed")
        << QStringList{"--port", "sim:AT90S2313", "--chip", "AT90S8515", "--erase", "--write", Blink} << 1 << chip
        << "found AT90S2313, not AT90S8515: nothing erased or written";
    // A signature the program does not know: the chip line says "not found" but still gives a
    // flash size of 1024 words.
    QTest::newRow("an unknown chip is not programmed")
        << QStringList{"--port", "sim:sig-1E9102", "--erase"} << 1 << "chip: not found, 1024 words of flash\n"
        << "the chip's signature is not known";
    // --force lets the erase go on for the unknown signature. The erase line then says the EEPROM
    // is handled as the chip does.
    QTest::newRow("an unknown chip with --force")
        << QStringList{"--port", "sim:sig-1E9102", "--erase", "--force"} << 0
        << "chip: not found, 1024 words of flash\nerase: flash, and the EEPROM as the chip does\n"
        << "";
    // Here even --force is refused before any step. Nothing is printed on standard output, not
    // even a chip line.
    QTest::newRow("a chip after the AT90S generation is not touched, even with --force")
        << QStringList{"--port", "sim:sig-1E9306", "--erase", "--force"} << 1 << ""
        << "unknown chip 1E 93 06 on sim:sig-1E9306: nothing is read, erased or written";
    // --keep-eeprom needs the EEPROM's layout. For an unknown chip the run stops with status 1
    // before erasing.
    QTest::newRow("an unknown chip's EEPROM is not touched")
        << QStringList{"--port", "sim:sig-1E9102", "--force", "--erase", "--keep-eeprom"} << 1
        << "chip: not found, 1024 words of flash\n"
        << "the EEPROM of this chip is not known: nothing erased";
    // avr-gcc's ELF file names the chip it was built for.
    const QString elf = QStringLiteral(FERROWICK_TEST_DATA "/eeprom8515.elf");
    // One ELF file supplies both the flash words (81, 0000-0050) and the EEPROM bytes (4). The
    // step lines show flash and EEPROM writes done before the two verifies.
    QTest::newRow("an ELF file for its chip")
        << QStringList{"--port",   "sim:AT90S8515",  "--erase", "--write",        elf,
                       "--verify", "--eeprom-write", elf,       "--eeprom-verify"}
        << 0
        << "chip: AT90S8515, 4096 words of flash\nerase: flash and EEPROM\nwrite: 81 words (0000-0050)\neeprom write: "
           "4 "
           "bytes\nverify: 81 words ok\neeprom verify ok\n"
        << "";
    // The chip named in the ELF file is compared with the chip found. A mismatch stops before
    // erasing, and the message names --force as the way on.
    QTest::newRow("an ELF file for another chip")
        << QStringList{"--port", "sim:AT90S2313", "--erase", "--write", elf} << 1 << chip
        << elf + " was built for the at90s8515, not the AT90S2313 found: nothing erased or written (--force goes on)";
    // The simulated port has no chip on it. No chip line is printed, and the status is 1.
    QTest::newRow("no chip") << QStringList{"--port", "sim:nochip-low", "--erase"} << 1 << ""
                             << "no chip answers on sim:nochip-low";
    QTest::newRow("a missing file") << QStringList{"--port", "sim:AT90S2313", "--write", "/nowhere/x.hex"} << 2 << ""
                                    << "/nowhere/x.hex: Invalid file name";
    QTest::newRow("a broken Intel HEX file") << QStringList{"--port", "sim:AT90S2313", "--write", broken} << 2 << ""
                                             << "Intel HEX error in line 2";
    QTest::newRow("a port that does not open")
        << QStringList{"--port", "/dev/ferrowick-missing", "--erase"} << 2 << ""
        << "error opening /dev/ferrowick-missing: no such device; ";  // and the serial devices there are
    QTest::newRow("no port given and none stored") << QStringList{"--program", Blink} << 2 << ""
                                                   << "no port given and none stored: give the port with --port";
    // 256 is one above the top of the range, so the error names the range 0 to 255 and quotes the
    // value given.
    QTest::newRow("a number out of range")
        << QStringList{"--port", "sim:AT90S2313", "--write", Blink, "--write-wait", "256"} << 2 << ""
        << "--write-wait takes a number from 0 to 255, not '256'.";
    QTest::newRow("--verify without a file") << QStringList{"--port", "sim:AT90S2313", "--verify"} << 2 << ""
                                             << "--verify checks against the --write file";
    // 100001 is one above the top of the line-delay range.
    QTest::newRow("a line delay out of range")
        << QStringList{"--port", "sim:AT90S2313", "--erase", "--line-delay", "100001"} << 2 << ""
        << "--line-delay takes a number from 0 to 100000, not '100001'.";
    // A negative value is a value of the long style, not an avrdude-style option.
    QTest::newRow("a negative line delay")
        << QStringList{"--port", "sim:AT90S2313", "--erase", "--line-delay", "-1"} << 2 << ""
        << "--line-delay takes a number from 0 to 100000, not '-1'.\n\nUsage: ferrowick [options]";
    // Like the row above, a negative value is reported as out of range, followed by the usage
    // text.
    QTest::newRow("a negative write wait")
        << QStringList{"--port", "sim:AT90S2313", "--write", Blink, "--write-wait", "-1"} << 2 << ""
        << "--write-wait takes a number from 0 to 255, not '-1'.\n\nUsage: ferrowick [options]";
    // Only hex, srec and words are accepted, and the error lists them.
    QTest::newRow("an unknown --read-format")
        << QStringList{"--port", "sim:AT90S2313", "--read", "-", "--read-format", "bin"} << 2 << ""
        << "--read-format takes hex, srec or words, not 'bin'.";
}

void ChipWorkTest::refusalsLeaveTheChipAsItWas_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // the whole standard output
    QTest::addColumn<QString>("err");  // what standard error must contain

    // Writes the given bytes into the shared temporary folder and returns the file's path for the
    // argument lists.
    const auto file = [this](const char *name, const QByteArray &bytes) {
        const QString path = files_.filePath(QLatin1String(name));
        writeFile(path, bytes);
        return path;
    };
    const QString damaged = file("damaged.hex", ":0400000001020304F3\r\n:00000001FF\r\n");
    // An empty file and a file with no word line must both be refused as holding no flash words,
    // rather than as an erase with nothing written.
    const QString empty = file("empty.rom", "");
    const QString noWordLine = file("prose.rom", "not one word\r\nhere\r\n");
    const QString endOnly = file("end-only.hex", ":00000001FF\r\n");
    // The expected error names the byte address at which the data starts.
    const QString beyond128k = file("beyond.hex", ":020000040002F8\r\n:02000000AABB99\r\n:00000001FF\r\n");
    // The 2313 holds words 0000-03FF. The words at 0400 and 0401 are the 2 that do not fit, while
    // word 0000 does.
    const QString tooLarge = file("large.rom", "000000:0001\r\n000400:1234\r\n000401:5678\r\n");
    const QString chip = QStringLiteral("chip: AT90S2313, 1024 words of flash\n");
    // Most rows add a file after --erase --write. The checks in refusalsLeaveTheChipAsItWas then
    // show that the erase did not run either.
    const QStringList write{"--port", "sim:AT90S2313", "--erase", "--write"};

    QTest::newRow("a damaged first record")
        << write + QStringList{damaged} << 2 << "" << damaged + ": Intel HEX error in line 1";
    QTest::newRow("an empty file") << write + QStringList{empty} << 2 << "" << empty + ": holds no flash words";
    QTest::newRow("no word line") << write + QStringList{noWordLine} << 2 << ""
                                  << noWordLine + ": holds no flash words";
    QTest::newRow("only an end record") << QStringList{"--port", "sim:AT90S2313", "--verify-file", endOnly} << 2 << ""
                                        << endOnly + ": holds no flash words";
    QTest::newRow("beyond any flash") << write + QStringList{beyond128k} << 2 << ""
                                      << beyond128k + ": holds 2 bytes beyond any flash (from byte address 20000 on)";
    QTest::newRow("larger than the chip")
        << write + QStringList{tooLarge} << 1 << chip
        << tooLarge + ": 2 words from address 0400 on do not fit into the chip: nothing erased or written";
    // A verify-only run with a read: the refusal must come before the read, so unmade.rom must not
    // be made.
    QTest::newRow("larger than the chip, to verify")
        << QStringList{"--port", "sim:AT90S2313", "--read", files_.filePath("unmade.rom"), "--verify-file", tooLarge}
        << 1 << chip << tooLarge + ": 2 words from address 0400 on do not fit";
    QTest::newRow("--read into a missing folder")
        << QStringList{"--port", "sim:AT90S2313", "--read", "/nowhere/flash.rom", "--erase"} << 2 << ""
        << "/nowhere/flash.rom: Invalid file name";
    // Writing into a directory fails with I/O error 21, the errno for "is a directory".
    QTest::newRow("--read into a folder") << QStringList{"--port", "sim:AT90S2313", "--read", files_.path(), "--erase"}
                                          << 2 << "" << files_.path() + ": I/O error 21";
}

void ChipWorkTest::refusalsLeaveTheChipAsItWas()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // Seeds the chip with words that differ from both erased flash and the blink image. Any erase
    // or write would therefore change what is read back below.
    runner_->setChipFlash(Chip2313, heldFlash());
    const ProgramRunner::Run result = run(arguments);
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, out);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    // Guards against a chip read having happened before the refusal, as checked through the
    // progress text.
    QVERIFY(!result.err.contains(QStringLiteral("read:")));  // no progress: the chip was not read
    // The flash must be exactly the seeded words. This covers an erase as much as a partial write.
    QCOMPARE(runner_->chipFlash(Chip2313), heldFlash());
    // Only the "larger than the chip, to verify" row names this file. For the other rows this
    // check holds trivially.
    QVERIFY(!QFileInfo::exists(files_.filePath("unmade.rom")));
}

void ChipWorkTest::runs()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // Uses the fresh runner from init(), so no row sees a chip or settings left by another row.
    const ProgramRunner::Run result = run(arguments);
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, out);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
}

void ChipWorkTest::readWritesTheChipToAFile()
{
    // A fresh simulated chip is erased: the read gives 1024 words FFFF.
    const QString path = files_.filePath(QStringLiteral("read.hex"));
    const ProgramRunner::Run result =
        run({QStringLiteral("--port"), QStringLiteral("sim:AT90S2313"), QStringLiteral("--read"), path});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("chip: AT90S2313, 1024 words of flash\nread: 1024 words into %1\n").arg(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The first Intel HEX data record carries 16 bytes at address 0000, all FF from the erased
    // chip.
    QVERIFY(bytes.startsWith(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n"));
    // The image ends with the end-of-file record.
    QVERIFY(bytes.endsWith(":00000001FF\r\n"));
}

void ChipWorkTest::aHeldPortFailsAtOnce()
{
    int master = -1;
    int slave = -1;
    char name[64] = {};
    // A pseudo-terminal pair stands in for a serial device. name receives the path of the slave
    // side.
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    {
        // The port is held open by this test process while the program tries to open the same
        // device.
        const auto held = SerialPort::open(QString::fromLocal8Bit(name));
        QVERIFY(held);
        // The program must give up with status 2 and the "in use" message rather than wait for the
        // port.
        const ProgramRunner::Run result =
            run({QStringLiteral("--port"), QString::fromLocal8Bit(name), QStringLiteral("--erase")});
        QCOMPARE(result.status, 2);
        QVERIFY2(result.err.contains(QStringLiteral("in use by another program")), qPrintable(result.err));
    }
    ::close(master);
    ::close(slave);
}

// SIGTERM is sent once the chip line appears, so the signal lands during the long write.
void ChipWorkTest::terminationStopsAtTheNextWord()
{
    // 100 ms of waits per word: the write would take minutes.
    const ProgramRunner::Run result = signalledOnceFound({QStringLiteral("--port"), QStringLiteral("sim:AT90S2313"),
                                                          QStringLiteral("--write"), Blink,
                                                          QStringLiteral("--write-wait"), QStringLiteral("50")},
                                                         SIGTERM);
    // 143 is 128 plus SIGTERM's number 15, the usual exit status of a run ended by that signal.
    QCOMPARE(result.status, 143);
    QVERIFY(result.err.contains(QStringLiteral("stopped")));
}

void ChipWorkTest::readToStandardOutput_data()
{
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");
    // The default format is the word-list. Each line is a six-digit word address, a colon and the
    // word, e.g. word 0 of heldFlash is 5A00.
    QTest::newRow("word-list lines") << QStringList{} << QByteArray("000000:5A00\r\n000001:5A01\r\n")
                                     << QByteArray("0003FF:5AFF\r\n");
    // In Intel HEX the words appear low byte first, so word 0 (5A00) shows as 00 5A and word 1 as
    // 01 5A.
    QTest::newRow("Intel HEX") << QStringList{"--read-format", "hex"}
                               << QByteArray(":10000000005A015A025A035A045A055A065A075A")
                               << QByteArray(":00000001FF\r\n");
    // The S-record image opens with a header record before the same data bytes.
    QTest::newRow("S-records") << QStringList{"--read-format", "srec"}
                               << QByteArray("S0030000FC\r\nS1130000005A015A025A035A045A055A065A075A")
                               << QByteArray("S9030000FC\r\n");
}

void ChipWorkTest::readToStandardOutput()
{
    QFETCH(QStringList, format);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    runner_->setChipFlash(Chip2313, heldFlash());
    QProcess program;
    // "-" as the read file sends the image to standard output.
    runner_->start(program, QStringList{"--port", "sim:AT90S2313", "--read", "-"} + format);
    // The 20 s wait covers the read of all 1024 words through the simulated port.
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    const QByteArray image = program.readAllStandardOutput();
    // Only the first 200 bytes are shown on failure, to keep the message short.
    QVERIFY2(image.startsWith(start) && image.endsWith(end), image.left(200).constData());
    // The step lines stay out of the image.
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY(err.contains(QStringLiteral("chip: AT90S2313")));
    QVERIFY(err.contains(QStringLiteral("read: 1024 words into standard output")));
}

void ChipWorkTest::readIntoAFifo()
{
    // A FIFO named on purpose is written to as a pipe.
    const QString fifo = files_.filePath(QStringLiteral("flash.fifo"));
    // The FIFO must exist before the program starts, so the program finds a FIFO at the path, not
    // a missing file.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    runner_->setChipFlash(Chip2313, heldFlash());
    QProcess program;
    runner_->start(program,
                   {QStringLiteral("--port"), QStringLiteral("sim:AT90S2313"), QStringLiteral("--read"), fifo});
    QFile reading(fifo);
    // Opening the read end blocks until the program opens the write end. readAll then returns once
    // the program closes it.
    QVERIFY(reading.open(QIODevice::ReadOnly));  // waits for the program's end of it
    const QByteArray image = reading.readAll();
    const ProgramRunner::Run result = ProgramRunner::finished(program);
    QCOMPARE(result.status, 0);
    // 1024 word lines of 13 bytes each, "000000:5A00\r\n" being one.
    QCOMPARE(image.size(), 1024 * 13);
    QVERIFY(image.startsWith("000000:5A00\r\n"));
}

void ChipWorkTest::readIntoAFolderThatTakesNoFile()
{
    // The folder is closed to everyone but root, who may write anywhere: the
    // case runs as an ordinary user (nobody for root, else the caller, its
    // owner). The chip's files show it was never touched.
    QTemporaryDir place(QStringLiteral("/tmp/ferrowick-read"));
    const QByteArray chips = QFile::encodeName(place.filePath(QStringLiteral("chips")));
    const QByteArray closed = QFile::encodeName(place.filePath(QStringLiteral("closed")));
    // The ordinary user must be able to pass through the folder to reach chips, closed and the
    // copied program.
    QCOMPARE(::chmod(QFile::encodeName(place.path()).constData(), 0755), 0);
    QCOMPARE(::mkdir(chips.constData(), 0777), 0);
    // The chmod after mkdir sets 0777 even where the umask narrowed mkdir's mode. The ordinary
    // user can then create the simulated chip's files here.
    QCOMPARE(::chmod(chips.constData(), 0777), 0);
    // Read and search only: no user but root may create flash.rom in it.
    QCOMPARE(::mkdir(closed.constData(), 0555), 0);
    const QByteArray target = closed + "/flash.rom";
    // A copy the ordinary user may run: the build folder may be closed to them.
    const QString program = place.filePath(QStringLiteral("ferrowick"));
    QVERIFY(QFile::copy(QStringLiteral(FERROWICK_PROGRAM), program));
    const QByteArray programName = QFile::encodeName(program);
    QCOMPARE(::chmod(programName.constData(), 0755), 0);
    // asOrdinaryUser runs the lambda under another user and returns what the lambda returns.
    const int status = asOrdinaryUser([&] {
        const pid_t child = ::fork();
        if (child == 0) {
            // The program's output goes to /dev/null, since only its exit status is checked.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const QByteArray simDir = "FERROWICK_SIM_DIR=" + chips;
            const QByteArray home = "XDG_CONFIG_HOME=" + chips;
            // The program gets only these two variables. Its simulated chips and its settings both
            // live in the open chips folder, not in the caller's.
            char *const environment[] = {const_cast<char *>(simDir.constData()), const_cast<char *>(home.constData()),
                                         nullptr};
            ::execle(programName.constData(), "ferrowick", "--port", "sim:AT90S2313", "--read", target.constData(),
                     nullptr, environment);
            ::_exit(126);
        }
        int childStatus = 0;
        // The child's exit code is returned only for a normal exit. A failed fork, a failed wait
        // or a death by signal gives -1, which fails the comparison with 2.
        return child > 0 && ::waitpid(child, &childStatus, 0) == child && WIFEXITED(childStatus)
                 ? WEXITSTATUS(childStatus)
                 : -1;
    });
    QCOMPARE(status, 2);
    // The simulated chip's port file in chips was never made, so the chip was not reached.
    QVERIFY(!QFileInfo::exists(QFile::decodeName(chips + "/at90s2313.port")));
    QVERIFY(!QFileInfo::exists(QFile::decodeName(target)));
}

void ChipWorkTest::unreadableStoredSettingsAreNamed_data()
{
    QTest::addColumn<QString>("port");    // as stored
    QTest::addColumn<QString>("reason");  // what standard error says of it
    // A 5000-character value is expected to be refused with the message shown.
    QTest::newRow("longer than any path") << QString(5000, u'x') << "Could not get the data of 'ComPort'";
    QTest::newRow("empty") << ""
                           << "it is empty";
}

void ChipWorkTest::unreadableStoredSettingsAreNamed()
{
    QFETCH(QString, port);
    QFETCH(QString, reason);
    // Writes straight into the settings file the runner gives the program, in INI format.
    QSettings store(runner_->settingsFile(), QSettings::IniFormat);
    store.setValue(QStringLiteral("ComPort"), port);
    // A numeric setting holding a word. This is only used by the second run below.
    store.setValue(QStringLiteral("MaxFFFF_is_end_of_programming"), QStringLiteral("many"));
    // sync() makes the file complete on disk before the program is started.
    store.sync();

    // Without --port there is no port to use: never a silent Com1.
    ProgramRunner::Run result = run({QStringLiteral("--erase")});
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(QStringLiteral("stored setting ComPort cannot be read: ") + reason),
             qPrintable(result.err));
    QVERIFY(result.err.contains(QStringLiteral("the stored port cannot be read: give the port with --port")));
    QVERIFY(result.out.isEmpty());

    // With --port given, the unreadable port is not needed. The bad numeric setting only gives a
    // warning, and the write ends with status 0.
    result = run({QStringLiteral("--port"), QStringLiteral("sim:AT90S2313"), QStringLiteral("--write"), Blink});
    QCOMPARE(result.status, 0);
    QVERIFY2(result.err.contains(QStringLiteral("stored setting MaxFFFF_is_end_of_programming cannot be read: "
                                                "Invalid data type")),
             qPrintable(result.err));
}

void ChipWorkTest::aStopAtTheEraseWritesNothing()
{
    // Ctrl+C while the ATmega103's erase waits for the chip: the run, in
    // this process, asks for the stop from the erase's own wait, once the
    // chip has taken the Chip Erase. The erase runs to its end, and no word
    // may follow it.
    QTemporaryDir store;
    // Keeps the in-process run's settings out of the user's own store.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
    resetSimulatedChips();
    // The simulated chips are rebuilt from the chip table, so the ATmega103 has its full flash.
    useChipTableForSimulatedChips();
    SimChip &chip = *simulatedChip(QStringLiteral("ATmega103"));
    // All words are zero, so a completed erase shows as every word FFFF and any later write shows
    // as a word that is not FFFF.
    std::fill(chip.flash().begin(), chip.flash().end(), quint16(0));
    quint32 now = 0;
    // Each tick after the chip has seen one Chip Erase asks once for a stop, as SIGINT would. now
    // counts up by one per call, so waits that poll the ticks still see time pass and end.
    const ScopedOverride ticks(replaceableTickSource(), TickSource([&chip, &now] {
                                   if (chip.counters.chipErases > 0 && !StopRequest::requested())
                                       StopRequest::request(SIGINT);
                                   return now++;
                               }));
    char *steps = nullptr;
    size_t stepsSize = 0;
    // The step lines are gathered in memory. steps and stepsSize are only valid after fclose.
    std::FILE *out = ::open_memstream(&steps, &stepsSize);
    std::FILE *err = std::fopen("/dev/null", "w");
    // Runs the chip work directly with the parsed command line, so the tick override and the stop
    // request apply to it.
    const int status = runChipWork(parseCommandLine({QStringLiteral("ferrowick"), QStringLiteral("--port"),
                                                     QStringLiteral("sim:ATmega103"), QStringLiteral("--erase"),
                                                     QStringLiteral("--write"), Blink}),
                                   out, err);
    std::fclose(err);
    std::fclose(out);
    const QString said = QString::fromLocal8Bit(steps, qsizetype(stepsSize));
    std::free(steps);
    // 130 is 128 plus SIGINT's number 2, the status of a run stopped by Ctrl+C.
    QCOMPARE(status, 130);
    // The erase line is printed, and nothing after it.
    QVERIFY2(said.endsWith(QStringLiteral("erase: flash and EEPROM\n")), qPrintable(said));
    QCOMPARE(chip.counters.chipErases, quint64(1));
    // No flash write reached the chip after the stop.
    QCOMPARE(chip.counters.flashWrites, quint64(0));
    // The erase ran to its end: every word of the zeroed flash is now erased.
    QVERIFY(std::all_of(chip.flash().begin(), chip.flash().end(), [](quint16 word) { return word == 0xFFFF; }));
}

void ChipWorkTest::laggingLinesNeedALineDelay()
{
    // A converter whose line calls take 100 µs and whose CTS lags by 1 ms.
    qputenv("FERROWICK_SIM_CTS_LAG_US", "1000");
    // These variables are set in this test process and cleared by the scope guard below, even when
    // a check fails.
    qputenv("FERROWICK_SIM_LINE_COST_US", "100");
    const auto restore = qScopeGuard([] {
        qunsetenv("FERROWICK_SIM_CTS_LAG_US");
        qunsetenv("FERROWICK_SIM_LINE_COST_US");
    });
    const QStringList erase{QStringLiteral("--port"), QStringLiteral("sim:AT90S2313"), QStringLiteral("--erase")};
    ProgramRunner::Run result = run(erase);
    // Without a line delay the lag is found and named, and the run ends with status 1 before
    // erasing.
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(QStringLiteral("the adapter's lines do not settle: set a line delay")),
             qPrintable(result.err));
    // The same erase with -i 1500 succeeds and prints only the chip and erase lines.
    result = run(erase + QStringList{QStringLiteral("-i"), QStringLiteral("1500")});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("chip: AT90S2313, 1024 words of flash\nerase: flash and EEPROM\n"));
}

void ChipWorkTest::aChipThatNeverEchoesIsNoLineProblem()
{
    // MISO wired to MOSI: the bits read are not stuck alike, yet no
    // Programming Enable echoes, even with time for the lines to settle.
    const ProgramRunner::Run result =
        run({QStringLiteral("--port"), QStringLiteral("sim:nochip-loop"), QStringLiteral("--erase")});
    QCOMPARE(result.status, 1);
    // Standard error is compared whole: only the one line, no other message.
    QCOMPARE(result.err, QStringLiteral("sim:nochip-loop: no answer in programming mode\n"));
    // After the failed attempt, the simulated chip's reset line is left at "high".
    QCOMPARE(runner_->chipReset(QStringLiteral("nochip-loop")), QStringLiteral("high"));
}

QTEST_MAIN(ChipWorkTest)
#include "test_chipwork.moc"
