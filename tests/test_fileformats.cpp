// Every memory's files through one format type: the detector that takes a
// file to be read, the format a read is saved in, and Motorola S-records
// read and written, in the program and by avr-objcopy.

#include "buffer/memoryfile.h"
#include "buffer/srecord.h"
#include "core/errors.h"
#include "support/files.h"
#include "support/programrun.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// The simulated chip. Its name also forms the sim: port that run passes.
const QString Chip = QStringLiteral("ATmega328P");
// The flash and EEPROM sizes in bytes. The expected chip images below are padded to these sizes
// with 0xFF.
constexpr qsizetype FlashBytes = 0x8000;
constexpr qsizetype EepromBytes = 1024;
// Marks a table row that gives no format, so the code under test must choose one itself.
constexpr int NoFormat = -1;

// Byte i is i * step + 7, cut to 8 bits. With step 13 the bytes run 07, 14, 21 and so on, wrapping
// past FF, so neighbouring bytes differ and a shifted or lost byte shows up.
QByteArray pattern(qsizetype size, int step)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < size; ++i)
        bytes += char(i * step + 7);
    return bytes;
}

// Turns a table's int column into the optional argument of the format functions: NoFormat becomes
// nullopt, and any other value becomes that FileFormat.
std::optional<FileFormat> givenFormat(int format)
{
    return format == NoFormat ? std::nullopt : std::optional(FileFormat(format));
}

}  // namespace

class FileFormatsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Every test function starts with a newly constructed runner.
    void init() { runner_.emplace(); }
    void detectsTheFormatOfAFileToRead_data();
    void detectsTheFormatOfAFileToRead();
    void savesAReadByTheName_data();
    void savesAReadByTheName();
    void readsSRecords_data();
    void readsSRecords();
    void writesTheRecordTypeTheHighestAddressNeeds();
    void sRecordsRoundTripThroughTheChip();
    void aBadChecksumLeavesTheChipAlone();
    void sRecordsGoIntoTheEeprom();

private:
    // Writes the bytes under name in dir_ and returns the path.
    QString file(const QString &name, const QByteArray &bytes) { return writeFileIn(dir_, name, bytes); }
    // avr-objcopy's conversion of a file; empty when it fails.
    QByteArray objcopy(const QStringList &arguments, const QString &output);
    // Puts the programmer, part and simulated port in front of the arguments.
    // sRecordsGoIntoTheEeprom calls runner_ directly with long options instead.
    ProgramRunner::Run run(const QStringList &arguments)
    {
        return runner_->run(QStringList{"-c", "ponyser", "-p", "m328p", "-P", "sim:" + Chip} + arguments);
    }

    QString objcopy_;
    std::optional<ProgramRunner> runner_;
    QTemporaryDir dir_;
};

void FileFormatsTest::initTestCase()
{
    // Looked up once for the whole test object, because several tests convert files with it.
    objcopy_ = QStandardPaths::findExecutable(QStringLiteral("avr-objcopy"));
    QVERIFY2(!objcopy_.isEmpty(), "avr-objcopy is not installed (scripts/setup.sh installs it)");
}

QByteArray FileFormatsTest::objcopy(const QStringList &arguments, const QString &output)
{
    QProcess process;
    // The output file always goes last, after the caller's input file.
    process.start(objcopy_, arguments + QStringList{output});
    // A run that takes more than 20 seconds or exits with a non-zero code gives an empty array.
    // Callers test isEmpty, so an output file that is empty also counts as a failure.
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return {};
    return readFile(output);
}

// Each row holds a file name and its content, the format given (or NoFormat), the memory the file
// is for, the format expected, and whether that format was chosen only by default rather than
// found in the file.
void FileFormatsTest::detectsTheFormatOfAFileToRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("memory");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("byDefault");

    const int flash = int(FileMemory::Flash);
    const int eeprom = int(FileMemory::Eeprom);
    const int other = int(FileMemory::Other);
    const QByteArray hex = IntelHexEndRecord;
    // A minimal S-record file: an S0 header and an S9 end record, each with count 03, address 0000
    // and checksum FC, which is the ones' complement of 03.
    const QByteArray srec = "S0030000FC\r\nS9030000FC\r\n";
    const QByteArray elf = "\x7F"
                           "ELF\x01\x01\x01";
    // The given format wins over both the .bin name and the Intel HEX content.
    QTest::newRow("a format given decides")
        << "a.bin" << hex << int(FileFormat::SRecord) << flash << int(FileFormat::SRecord) << false;
    // .BIN in capitals still means raw: the extension is matched without regard to case, and the
    // content is not looked at.
    QTest::newRow(".bin is raw, whatever it holds")
        << "a.BIN" << hex << NoFormat << eeprom << int(FileFormat::Raw) << false;
    // The ELF magic bytes win over the .hex name.
    QTest::newRow("ELF by its magic") << "a.hex" << elf << NoFormat << other << int(FileFormat::Elf) << false;
    // A UTF-8 byte-order mark, CR, LF, space and tab are all skipped before the first character is
    // judged.
    QTest::newRow("Intel HEX by its colon, after a byte-order mark and blank lines")
        << "a.rom"
        << "\xEF\xBB\xBF\r\n \t\n" + hex << NoFormat << eeprom << int(FileFormat::IntelHex) << false;
    QTest::newRow("S-records by their first record")
        << "a.txt"
        << "\n  " + srec << NoFormat << flash << int(FileFormat::SRecord) << false;
    // S0030000FD carries FD where the complement of 03 is FC, so the file is not taken as
    // S-records. The flash default, word lists, applies and byDefault is set.
    QTest::newRow("a first S-record whose checksum is wrong is none")
        << "a.srec" << QByteArray("S0030000FD\r\n") << NoFormat << flash << int(FileFormat::WordList) << true;
    // A word-list line in a .hex file: the name does not decide and the line is no Intel HEX
    // record, so the default applies.
    QTest::newRow("the flash's default: word lists")
        << "a.hex" << QByteArray("000000:940C\r\n") << NoFormat << flash << int(FileFormat::WordList) << true;
    // For the EEPROM and for other memories the default is raw binary, even for a .srec name or a
    // name with no extension.
    QTest::newRow("the EEPROM's default: raw binary")
        << "a.srec" << QByteArray("\x01\x02") << NoFormat << eeprom << int(FileFormat::Raw) << true;
    QTest::newRow("a fuse's default: raw binary")
        << "a" << QByteArray("\xE2") << NoFormat << other << int(FileFormat::Raw) << true;
}

void FileFormatsTest::detectsTheFormatOfAFileToRead()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, given);
    QFETCH(int, memory);
    QFETCH(int, format);
    QFETCH(bool, byDefault);
    // Each row's file is written fresh, and detection reads it from disk.
    const DetectedFormat detected = detectFormat(file(name, content), givenFormat(given), FileMemory(memory));
    QCOMPARE(int(detected.format), format);
    QCOMPARE(detected.byDefault, byDefault);
}

// Here the format is chosen from the name, the given format and the memory; no file content is
// read.
void FileFormatsTest::savesAReadByTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("memory");
    QTest::addColumn<int>("format");

    const int flash = int(FileMemory::Flash);
    const int eeprom = int(FileMemory::Eeprom);
    const int hex = int(FileFormat::IntelHex);
    const int srec = int(FileFormat::SRecord);
    const int raw = int(FileFormat::Raw);
    QTest::newRow("a format given decides") << "a.hex" << srec << flash << srec;
    // Both the Intel HEX and the S-record endings are matched without regard to case.
    for (const char *name : {"a.hex", "a.Hex", "a.eep", "a.EEP", "a.ihex"})
        QTest::addRow("%s: Intel HEX", name) << name << NoFormat << eeprom << hex;
    for (const char *name : {"a.srec", "a.s19", "a.S28", "a.s37", "a.mot"})
        QTest::addRow("%s: S-records", name) << name << NoFormat << flash << srec;
    QTest::newRow(".bin: raw binary") << "a.bin" << NoFormat << flash << raw;
    QTest::newRow("the flash's default: word lists") << "a.rom" << NoFormat << flash << int(FileFormat::WordList);
    // "-" has no ending, so it gets the memory's default like any other unknown name.
    QTest::newRow("standard output too") << "-" << NoFormat << flash << int(FileFormat::WordList);
    QTest::newRow("the EEPROM's default: raw binary") << "a.rom" << NoFormat << eeprom << raw;
    // Only the last ending counts, so a.eep.bin is raw, not Intel HEX.
    QTest::newRow("the ending counts, not a part before it") << "a.eep.bin" << NoFormat << eeprom << raw;
}

void FileFormatsTest::savesAReadByTheName()
{
    QFETCH(QString, name);
    QFETCH(int, given);
    QFETCH(int, memory);
    QFETCH(int, format);
    QCOMPARE(int(savedFormat(name, givenFormat(given), FileMemory(memory))), format);
}

// Each row holds the records, the bytes the EEPROM must hold from address 0, and the refusal text
// expected, which is empty when the file must be accepted.
void FileFormatsTest::readsSRecords_data()
{
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QByteArray>("eeprom");  // what the EEPROM takes from address 0
    QTest::addColumn<QString>("refusal");

    const QByteArray end = "S9030000FC\r\n";
    // In S1050000A1A2B7 the count 05 covers 2 address bytes, 2 data bytes and the checksum.
    // 05+00+00+A1+A2 = 0x148, whose low byte 48 complemented gives B7. The S5 record then states a
    // record count of 0001.
    QTest::newRow("S1 records and their count")
        << "S0030000FC\nS1050000A1A2B7\nS5030001FB\n" + end << QByteArray("\xA1\xA2") << "";
    // The S2 record's 24-bit address is 810001. The EEPROM section starts at 0x810000, so 01 02
    // land at EEPROM address 1 and address 0 stays FF.
    QTest::newRow("S2 in avr-gcc's EEPROM section, a 24-bit end")
        << QByteArray("S206810001010274\r\nS804000000FB\r\n") << QByteArray("\xFF\x01\x02", 3) << "";
    // The S3 record puts 99 AA at address 2, so bytes 0 and 1 stay FF.
    QTest::newRow("S3, a 32-bit address and end")
        << QByteArray("S3070000000299AAB3\r\nS70500000000FA\r\n") << QByteArray("\xFF\xFF\x99\xAA", 4) << "";
    QTest::newRow("a bad checksum") << "S0030000FC\nS1050000A1A2B7\nS1050002A1A2B3\n" + end << QByteArray()
                                    << "S-record error in line 3";
    // S5030002FA claims two data records, but the file has one.
    QTest::newRow("a count that does not match")
        << "S1050000A1A2B7\nS5030002FA\n" + end << QByteArray() << "S-record error in line 2";
    QTest::newRow("no end record") << QByteArray("S1050000A1A2B7\n\n") << QByteArray() << "S-record error in line 3";
    QTest::newRow("a record after the end") << "S1050000A1A2B7\n" + end + "S1050000A1A2B7\n"
                                            << QByteArray() << "S-record error in line 3";
    QTest::newRow("the unused type S4") << "S1050000A1A2B7\nS4050000A1A2B7\n" + end << QByteArray()
                                        << "S-record error in line 2";
}

void FileFormatsTest::readsSRecords()
{
    QFETCH(QByteArray, records);
    QFETCH(QByteArray, eeprom);
    QFETCH(QString, refusal);
    const QString path = file(QStringLiteral("e.srec"), records);
    // A refusal arrives as a PlatformError. A row with an empty refusal must get through the try
    // block, and a row with a text must throw exactly that text.
    try {
        const EepromFile read = readEepromPart(path);
        QVERIFY2(refusal.isEmpty(), "a bad file was taken");
        QCOMPARE(read.format, FileFormat::SRecord);
        // Only the first eeprom.size() bytes are compared.
        for (qsizetype address = 0; address < eeprom.size(); ++address)
            QCOMPARE(read.image.byte(qint32(address)), quint8(eeprom[address]));
    } catch (const PlatformError &error) {
        QCOMPARE(error.text(), refusal);
    }
}

void FileFormatsTest::writesTheRecordTypeTheHighestAddressNeeds()
{
    // Two bytes at address 0 fit 16 bits, so they give an S1 data record and an S9 end. The data
    // record's checksum is the complement of 05+00+00+01+02 = 08, which is F7.
    QCOMPARE(formatFile(FileFormat::SRecord, MemoryBytes(QByteArray("\x01\x02"))),
             QByteArray("S0030000FC\r\nS10500000102F7\r\nS9030000FC\r\n"));
    // One type for the whole file, as avr-objcopy writes it.
    SRecordWriter writer;
    // Address 0x10000 needs 24 bits, so every record of this file, including those at 0x0F and
    // 0x10, is written as S2 and ends with S8.
    writer.add(0x0F, 0x11);
    writer.add(0x10, 0x22);
    writer.add(0x10000, 0x33);
    // 0x0F and 0x10 come out as separate records. The spaces only set fields apart for reading and
    // are removed before comparing. First record: 05+00+00+0F+11 = 0x25, complemented to DA.
    QCOMPARE(writer.finish(), QByteArray("S0030000FC\r\nS2050000 0F11DA\r\nS205000010 22C8\r\nS2050100003 3C6\r\n"
                                         "S804000000FB\r\n")
                                  .replace(" ", ""));
}

// The program writes S-records avr-objcopy made, and reads the chip into
// S-records that avr-objcopy takes back to the chip's bytes.
void FileFormatsTest::sRecordsRoundTripThroughTheChip()
{
    // The last 256 bytes are left out of the input file, so the chip must read them back as FF.
    // The comparisons below therefore use the padded program.
    const QByteArray program = pattern(FlashBytes - 0x100, 13) + QByteArray(0x100, '\xFF');
    const QString bin = file(QStringLiteral("program.bin"), program.left(FlashBytes - 0x100));
    const QString srec = dir_.filePath(QStringLiteral("program.srec"));
    // objcopy turns the raw binary into S-records that start at address 0.
    QVERIFY(!objcopy({"-I", "binary", "-O", "srec", bin}, srec).isEmpty());

    const QString read = dir_.filePath(QStringLiteral("read.s19"));
    // One run writes the S-records in the :s format and reads the flash back into a second
    // S-record file.
    const ProgramRunner::Run result = run({"-U", "flash:w:" + srec + ":s", "-U", "flash:r:" + read + ":s"});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QCOMPARE(runner_->chipFlash(Chip), program);
    // S1130000 means the read is written as S1 records of count 0x13 (2 address bytes, 16 data
    // bytes and 1 checksum byte), starting at address 0.
    QVERIFY(readFile(read).startsWith("S0030000FC\r\nS1130000"));
    // Turned back into binary by objcopy, the read must give all 0x8000 bytes, FF tail included.
    QCOMPARE(objcopy({"-I", "srec", "-O", "binary", read}, dir_.filePath(QStringLiteral("read.bin"))), program);
}

void FileFormatsTest::aBadChecksumLeavesTheChipAlone()
{
    // The chip starts with a known pattern, so any write, even a partial one, would show.
    const QByteArray held = pattern(FlashBytes, 3);
    runner_->setChipFlash(Chip, held);
    const QString srec = file(QStringLiteral("bad.mot"), "S0030000FC\r\nS1050000A1A2B7\r\nS1050002A1A2B3\r\n"
                                                         "S9030000FC\r\n");
    // One run names the format, the other leaves it to detection from the content; both must be
    // refused.
    for (const QString &step : {"flash:w:" + srec + ":s", "flash:w:" + srec}) {
        const ProgramRunner::Run result = run({"-U", step});
        QCOMPARE(result.status, 2);
        QVERIFY2(result.err.contains(QStringLiteral("S-record error in line 3")), qPrintable(result.err));
        // An unchanged flash means that not even the good first record was written.
        QCOMPARE(runner_->chipFlash(Chip), held);
    }
}

// avr-objcopy's S-records of an EEPROM section, at 0x810000, by name and
// content through --eeprom-write.
void FileFormatsTest::sRecordsGoIntoTheEeprom()
{
    // 300 bytes, fewer than the EEPROM's 1024, so the rest must read back as FF.
    const QByteArray data = pattern(300, 29);
    const QString bin = file(QStringLiteral("eeprom.bin"), data);
    const QString srec = dir_.filePath(QStringLiteral("eeprom.srec"));
    // --change-addresses moves the data to 0x810000, the EEPROM section address that the reader
    // maps back to EEPROM address 0.
    QVERIFY(!objcopy({"-I", "binary", "-O", "srec", "--change-addresses", "0x810000", bin}, srec).isEmpty());
    const ProgramRunner::Run result =
        runner_->run({"--port", "sim:" + Chip, "--eeprom-write", srec, "--eeprom-verify"});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // The whole EEPROM: the 300 bytes written, then 724 bytes of FF.
    QCOMPARE(runner_->chipEeprom(Chip), data + QByteArray(EepromBytes - data.size(), '\xFF'));
}

QTEST_MAIN(FileFormatsTest)
#include "test_fileformats.moc"
