// The command line's EEPROM steps, run as a user runs them: the program
// itself against simulated chips whose EEPROM and flash a test sees before
// and after the run.

#include "support/files.h"
#include "support/programrun.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

namespace {

// Path to an Intel HEX flash file in the test data folder set at build time. Writing it reports 79
// words.
const QString Blink = QStringLiteral(FERROWICK_TEST_DATA "/blink2313.hex");
const QString Chip = QStringLiteral("AT90S2313");
// Every run that finds the chip prints this line first on standard output.
const QString ChipLine = QStringLiteral("chip: AT90S2313, 1024 words of flash\n");
// The AT90S2313's EEPROM size. Every EEPROM check compares whole images of this length.
constexpr int EepromBytes = 128;

// What the AT90S2313's EEPROM holds before a run: no byte is erased (FF)
// or one of the files' bytes.
QByteArray heldEeprom()
{
    QByteArray bytes;
    // Values run 0x40 to 0x6F and repeat every 0x30 addresses. For example, address 3 holds 0x43
    // and address 0x30 holds 0x40 again.
    for (int address = 0; address < EepromBytes; ++address)
        bytes.append(char(0x40 + address % 0x30));
    return bytes;
}

QByteArray heldFlash()
{
    QByteArray bytes;
    // 1024 words as 2048 bytes: each word's low 8 bits, then 0x5A.
    for (int word = 0; word < 1024; ++word)
        bytes.append(char(word)).append(char(0x5A));
    return bytes;
}

// A type-4 Intel HEX record whose two bytes set the upper half of the address.
const QByteArray EepromSection = intelHexRecord(0, QByteArray::fromHex("0081"), 4);  // 0x810000 on

}  // namespace

// Each slot starts from a new runner whose simulated chip holds heldEeprom() and heldFlash(), so
// results never carry over between slots.
class EepromWorkTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        runner_.emplace();
        runner_->setChipEeprom(Chip, heldEeprom());
        runner_->setChipFlash(Chip, heldFlash());
    }
    void writesWhatTheFileNames_data();
    void writesWhatTheFileNames();
    void stepsRunInTheirOrder();
    void combinedFilesGiveEachPartItsOwn();
    void keepEepromThroughTheErase_data();
    void keepEepromThroughTheErase();
    void aKeptEepromIsReadOnce();
    void keptEepromGoesBackWhenStopped();
    void anEraseTakesTheEeprom();
    void readGivesEveryByte_data();
    void readGivesEveryByte();
    void binaryDumpsWriteBack();
    void differencesAreNamed();
    void refusalsLeaveTheChipAsItWas_data();
    void refusalsLeaveTheChipAsItWas();

private:
    // Writes the bytes into the shared temporary folder and returns the full path for the command
    // line.
    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = files_.filePath(QLatin1String(name));
        writeFile(path, bytes);
        return path;
    }
    // Puts the port option for the simulated AT90S2313 in front of the test's own arguments.
    ProgramRunner::Run run(const QStringList &arguments)
    {
        return runner_->run(QStringList{QStringLiteral("--port"), QStringLiteral("sim:") + Chip} + arguments);
    }

    // Optional so that init() can emplace a new runner for every slot.
    std::optional<ProgramRunner> runner_;
    QTemporaryDir files_;
};

void EepromWorkTest::writesWhatTheFileNames_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("written");
    QTest::addColumn<QByteArray>("expected");  // the whole EEPROM afterwards

    QByteArray sparse = heldEeprom();
    // Bytes 2 to 4 and byte 0x7F are named, so four bytes are written and the rest stay as held.
    sparse.replace(2, 3, "\x11\x22\x33");
    sparse[0x7F] = char(0x80);  // a value the AT90S2313 cannot be polled for
    const QByteArray sparseHex = intelHexRecord(2, "\x11\x22\x33") + intelHexRecord(0x7F, "\x80") + IntelHexEndRecord;
    QTest::newRow(".eep from address 0: unnamed bytes stay") << sparseHex << "data.eep" << 4 << sparse;
    // The same records behind the 0x810000 offset are read as EEPROM addresses from 0, with the
    // same result.
    QTest::newRow("the EEPROM section at 0x810000")
        << EepromSection + intelHexRecord(2, "\x11\x22\x33") + intelHexRecord(0x7F, "\x80") + IntelHexEndRecord
        << "data.hex" << 4 << sparse;
    QByteArray raw = heldEeprom();
    raw.replace(0, 5, QByteArray::fromHex("FF00A57F01"));
    // All five file bytes count as written, including the FF at address 0.
    QTest::newRow("raw binary: every byte up to its length")
        << QByteArray::fromHex("FF00A57F01") << "data.bin" << 5 << raw;
    QTest::newRow("a whole image") << QByteArray(EepromBytes, '\x5C') << "whole.bin" << EepromBytes
                                   << QByteArray(EepromBytes, '\x5C');
}

void EepromWorkTest::writesWhatTheFileNames()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(int, written);
    QFETCH(QByteArray, expected);
    const QString path = file(qPrintable(name), content);
    const ProgramRunner::Run result = run({"--eeprom-write", path, "--eeprom-verify"});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, ChipLine + QStringLiteral("eeprom write: %1 bytes\neeprom verify ok\n").arg(written));
    QCOMPARE(runner_->chipEeprom(Chip), expected);
    // The flash is unchanged, which shows the EEPROM write ran without an erase.
    QCOMPARE(runner_->chipFlash(Chip), heldFlash());  // no erase
}

void EepromWorkTest::stepsRunInTheirOrder()
{
    const QString eep = file("data.eep", intelHexRecord(0, "\x01\x02") + IntelHexEndRecord);
    const QString flashOut = files_.filePath("out.rom");
    const QString eepromOut = files_.filePath("out.bin");
    // The options are given out of order. The output below shows the fixed order: both reads,
    // erase, flash write, EEPROM write, then both verifies.
    const ProgramRunner::Run result = run({"--eeprom-verify", "--verify", "--eeprom-write", eep, "--write", Blink,
                                           "--erase", "--eeprom-read", eepromOut, "--read", flashOut});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out,
             ChipLine
                 + QStringLiteral("read: 1024 words into %1\neeprom read: 128 bytes into %2\n"
                                  "erase: flash and EEPROM\nwrite: 79 words (0000-004E)\neeprom write: 2 bytes\n"
                                  "verify: 79 words ok\neeprom verify ok\n")
                       .arg(flashOut, eepromOut));
    // The EEPROM file holds the bytes from before the erase.
    QCOMPARE(readFile(eepromOut), heldEeprom());  // read before the erase
    // After the erase only the two bytes from the file are written. The other 126 stay FF.
    QCOMPARE(runner_->chipEeprom(Chip), QByteArray("\x01\x02") + QByteArray(EepromBytes - 2, '\xFF'));
}

void EepromWorkTest::combinedFilesGiveEachPartItsOwn()
{
    // avr-objcopy without -R .eeprom: the flash, then the EEPROM section.
    QByteArray combined = readFile(Blink);
    // Puts the EEPROM section just before the end record, so the flash records come first.
    combined.insert(combined.indexOf(IntelHexEndRecord), EepromSection + intelHexRecord(0, "\x42"));
    const QString path = file("combined.hex", combined);

    // The flash write points out the EEPROM byte in the same file. The erase left the EEPROM at
    // FF.
    ProgramRunner::Run result = run({"--erase", "--write", path, "--verify"});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out,
             ChipLine
                 + QStringLiteral("erase: flash and EEPROM\nwrite: 79 words (0000-004E) (%1 also holds 1 byte of "
                                  "EEPROM data (from byte address 810000 on), which --eeprom-write "
                                  "writes)\nverify: 79 words ok\n")
                       .arg(path));
    QCOMPARE(runner_->chipEeprom(Chip), QByteArray(EepromBytes, '\xFF'));

    result = run({"--eeprom-write", path, "--eeprom-verify"});
    QCOMPARE(result.status, 0);
    // The EEPROM write names the 158 flash bytes, the 79 words that --write writes.
    QCOMPARE(result.out, ChipLine
                             + QStringLiteral("eeprom write: 1 byte (%1 also holds 158 bytes of flash data, which "
                                              "--write writes)\neeprom verify ok\n")
                                   .arg(path));
    QCOMPARE(runner_->chipEeprom(Chip), "\x42" + QByteArray(EepromBytes - 1, '\xFF'));

    // One file for both: nothing to point at.
    result = run({"--erase", "--write", path, "--eeprom-write", path, "--verify", "--eeprom-verify"});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out,
             ChipLine
                 + QStringLiteral("erase: flash and EEPROM\nwrite: 79 words (0000-004E)\neeprom write: 1 byte\n"
                                  "verify: 79 words ok\neeprom verify ok\n"));
}

void EepromWorkTest::keepEepromThroughTheErase_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The first row keeps the EEPROM through an explicit --erase. The second uses --program.
    QTest::newRow("erase and write") << QStringList{"--erase", "--keep-eeprom", "--write", Blink, "--verify"};
    // A file without EEPROM data writes none: the kept bytes go back.
    QTest::newRow("program a file without EEPROM data") << QStringList{"--program", Blink, "--keep-eeprom"};
}

void EepromWorkTest::keepEepromThroughTheErase()
{
    QFETCH(QStringList, arguments);
    const ProgramRunner::Run result = run(arguments);
    QCOMPARE(result.status, 0);
    // The kept EEPROM is read before the erase and written back whole after the flash write. The
    // verify then checks it.
    QCOMPARE(result.out,
             ChipLine
                 + QStringLiteral("eeprom kept: 128 bytes read\nerase: flash and EEPROM\nwrite: 79 words "
                                  "(0000-004E)\neeprom write: 128 bytes (kept through the erase)\nverify: 79 words ok\n"
                                  "eeprom verify ok\n"));
    QCOMPARE(runner_->chipEeprom(Chip), heldEeprom());
    // The flash did change, so the erase and the write really ran.
    QVERIFY(runner_->chipFlash(Chip) != heldFlash());
}

// Read into a file and kept as well: the EEPROM is read once, and what is
// kept is what the file holds.
void EepromWorkTest::aKeptEepromIsReadOnce()
{
    // A folder of its own for this slot, removed when the slot ends.
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("held.bin"));
    const ProgramRunner::Run result = run({"--eeprom-read", path, "--keep-eeprom", "--erase"});
    QCOMPARE(result.status, 0);
    // The progress line appears only once on standard error, so the read for the file also served
    // for keeping.
    QCOMPARE(result.err.count(QStringLiteral("eeprom read: 100%")), 1);
    QCOMPARE(readFile(path), heldEeprom());
    QCOMPARE(runner_->chipEeprom(Chip), heldEeprom());
}

void EepromWorkTest::keptEepromGoesBackWhenStopped()
{
    // Ctrl+C once the erase is done, in the flash write (1024 words, 1 ms
    // after each byte): the EEPROM kept is written back, then the run ends.
    QProcess program;
    // With --all all 1024 words are written, each waiting 1 ms, so the write lasts long enough to
    // be interrupted.
    runner_->start(program, {"--port", "sim:" + Chip, "--erase", "--keep-eeprom", "--write", Blink, "--all",
                             "--write-wait", "1", "--verify"});
    QByteArray out;
    // Gathers standard output over the polls until the erase line arrives, waiting up to 10
    // seconds.
    QVERIFY(QTest::qWaitFor([&] { return (out += program.readAllStandardOutput()).contains("erase:"); }, 10000));
    ::kill(pid_t(program.processId()), SIGINT);
    ProgramRunner::Run result = ProgramRunner::finished(program);
    result.out.prepend(QString::fromLocal8Bit(out));
    // 130 is 128 plus SIGINT's number 2, the usual status for a run ended by that signal.
    QCOMPARE(result.status, 130);
    // The output ends with the write-back line and has no flash write line, so the write was
    // stopped.
    QVERIFY2(result.out.endsWith(QStringLiteral("erase: flash and EEPROM\neeprom write: 128 bytes (kept through the "
                                                "erase)\n")),
             qPrintable(result.out));
    QCOMPARE(runner_->chipEeprom(Chip), heldEeprom());
    // The simulated chip's reset line is left high when the run ends.
    QCOMPARE(runner_->chipReset(Chip), QStringLiteral("high"));
}

void EepromWorkTest::anEraseTakesTheEeprom()
{
    // On this chip a plain erase also takes the whole EEPROM.
    const ProgramRunner::Run result = run({"--erase"});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, ChipLine + QStringLiteral("erase: flash and EEPROM\n"));
    QCOMPARE(runner_->chipEeprom(Chip), QByteArray(EepromBytes, '\xFF'));
}

void EepromWorkTest::readGivesEveryByte_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expectedStart");

    // A .eep or .HEX name gives Intel HEX whose first record holds addresses 0 to 15.
    QTest::newRow(".eep is Intel HEX from 0") << "read.eep" << intelHexRecord(0, heldEeprom().left(16));
    QTest::newRow(".HEX too") << "read.HEX" << intelHexRecord(0, heldEeprom().left(16));
    // Any other name gives the raw 128 bytes.
    QTest::newRow("any other name is raw binary") << "read.img" << heldEeprom();
}

void EepromWorkTest::readGivesEveryByte()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, expectedStart);
    const QString path = files_.filePath(name);
    const ProgramRunner::Run result = run({"--eeprom-read", path});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, ChipLine + QStringLiteral("eeprom read: 128 bytes into %1\n").arg(path));
    const QByteArray content = readFile(path);
    QVERIFY2(content.startsWith(expectedStart), content.left(80).constData());
    // 128 bytes in 16-byte records make eight records, so the last data record starts at 0x70,
    // before the end record.
    if (content.startsWith(':'))
        QVERIFY(content.endsWith(intelHexRecord(0x70, heldEeprom().mid(0x70)) + IntelHexEndRecord));
    else
        QCOMPARE(content.size(), EepromBytes);
}

// A dump read into a ".bin" file is written back whatever its first bytes
// look like: Intel HEX (a colon, a whole record) or a word list ("10:00").
void EepromWorkTest::binaryDumpsWriteBack()
{
    // A fixed seed, so the same random bytes come out on every run.
    QRandomGenerator random(29);
    const QString path = files_.filePath(QStringLiteral("dump.bin"));
    // Starts that look like Intel HEX or a word list.
    for (const QByteArray &start : {QByteArray(":"), QByteArray("10:00"), QByteArray(":00000001FF\r\n")}) {
        QByteArray dump(EepromBytes, Qt::Uninitialized);
        for (char &byte : dump)
            byte = char(random.bounded(256));
        // Puts the start over the first bytes, so the dump begins with it and the rest stays
        // random.
        dump.replace(0, start.size(), start);
        runner_->setChipEeprom(Chip, dump);
        QCOMPARE(run({"--eeprom-read", path}).status, 0);
        QCOMPARE(readFile(path), dump);
        // Resets the chip so the write-back has something to change.
        runner_->setChipEeprom(Chip, heldEeprom());
        const ProgramRunner::Run result = run({"--eeprom-write", path});
        QVERIFY2(result.status == 0, qPrintable(result.err));
        // The .bin file is taken as raw bytes whatever it starts with, and the whole dump returns.
        QCOMPARE(runner_->chipEeprom(Chip), dump);
    }
}

void EepromWorkTest::differencesAreNamed()
{
    QByteArray expected = heldEeprom();
    // The chip holds 0x43 at address 3, while the file has 0x99 there.
    expected[3] = char(0x99);
    const QString path = file("expected.bin", expected);
    const ProgramRunner::Run result = run({"--eeprom-verify-file", path});
    // Status 1 means the chip was found but did not match. Standard output has only the chip line,
    // and the list goes to standard error.
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, ChipLine);
    QVERIFY2(result.err.contains(QStringLiteral("eeprom verify: 1 difference (address;chip;file)\n0003;43;99\n")),
             qPrintable(result.err));
}

void EepromWorkTest::refusalsLeaveTheChipAsItWas_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // what standard error must contain

    // A word-list file of "address:word" lines, which --eeprom-write refuses.
    const QString words = file("flash.rom", "000000:940C\r\n000001:0020\r\n");
    const QString broken = file("broken.eep", ":0100000042BE\r\n" + IntelHexEndRecord);
    // 129 bytes, so address 0x80 is the first that does not fit.
    const QString tooLarge = file("large.bin", QByteArray(EepromBytes + 1, '\x01'));
    // The second byte sits at 0x80, one past the last EEPROM address.
    const QString beyondHex = file("beyond.eep",
                                   intelHexRecord(0, "\x01") + intelHexRecord(0x80, "\x02") + IntelHexEndRecord);
    const QString empty = file("empty.bin", "");
    const QString fine = file("fine.eep", intelHexRecord(0, "\x01") + IntelHexEndRecord);

    // Status 2 with empty standard output: the run is refused before the chip is looked for.
    QTest::newRow("a word-list file") << QStringList{"--erase", "--eeprom-write", words} << 2 << "" << words + ": ";
    QTest::newRow("a broken Intel HEX file")
        << QStringList{"--erase", "--eeprom-write", broken} << 2 << "" << broken + ": Intel HEX error in line 1";
    QTest::newRow("an empty file") << QStringList{"--erase", "--eeprom-write", empty} << 2 << "" << empty + ": ";
    // Status 1 with the chip line: the chip is found, then the size check refuses it before any
    // erase or write.
    QTest::newRow("larger than the chip's EEPROM")
        << QStringList{"--erase", "--eeprom-write", tooLarge} << 1 << ChipLine
        << tooLarge
               + ": the bytes from address 0080 on do not fit into the chip's EEPROM of 128 bytes: nothing "
                 "erased or written";
    QTest::newRow("beyond the EEPROM, to verify") << QStringList{"--eeprom-verify-file", beyondHex} << 1 << ChipLine
                                                  << beyondHex + ": the bytes from address 0080 on do not fit";
    // Conflicting or incomplete options are refused with status 2, before the port is used.
    QTest::newRow("--keep-eeprom without --erase") << QStringList{"--keep-eeprom", "--write", Blink} << 2 << ""
                                                   << "--keep-eeprom keeps the EEPROM through --erase";
    QTest::newRow("--keep-eeprom with --eeprom-write")
        << QStringList{"--erase", "--keep-eeprom", "--eeprom-write", fine} << 2 << ""
        << "give one of them";
    QTest::newRow("--eeprom-verify without a file") << QStringList{"--eeprom-verify"} << 2 << ""
                                                    << "--eeprom-verify checks against the --eeprom-write file";
    // A folder that does not exist is found before the erase, so nothing on the chip changes.
    QTest::newRow("--eeprom-read into a missing folder")
        << QStringList{"--eeprom-read", "/nowhere/e.bin", "--erase"} << 2 << ""
        << "/nowhere/e.bin: ";
}

void EepromWorkTest::refusalsLeaveTheChipAsItWas()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const ProgramRunner::Run result = run(arguments);
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, out);
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    // In every row, both EEPROM and flash must match what init() gave the chip.
    QCOMPARE(runner_->chipEeprom(Chip), heldEeprom());
    QCOMPARE(runner_->chipFlash(Chip), heldFlash());
}

QTEST_MAIN(EepromWorkTest)
#include "test_eepromwork.moc"
