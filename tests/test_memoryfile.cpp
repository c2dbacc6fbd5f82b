// Each memory's part of a file, in the format asked for or the one the
// content and the name choose, and the bytes of a read as a file.

#include "buffer/memoryfile.h"
#include "core/errors.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Elf = QStringLiteral(FERROWICK_TEST_DATA "/eeprom8515.elf");
const QString Hex = QStringLiteral(FERROWICK_TEST_DATA "/eeprom8515.hex");
const QString LockHex = QStringLiteral(FERROWICK_TEST_DATA "/eeprom8515.lock.hex");

// The refusal's text, or "" when the read went through.
template <typename Read>
QString refusal(Read read)
{
    try {
        read();
    } catch (const PlatformError &error) {
        return error.text();
    }
    return QString();
}

}  // namespace

class MemoryFileTest : public QObject {
    Q_OBJECT
private slots:
    void flashParts();
    void eepromParts();
    void configParts_data();
    void configParts();
    void formatsOfReads();

private:
    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(QLatin1String(name));
        writeFile(path, bytes);
        return path;
    }
    QTemporaryDir dir_;
};

void MemoryFileTest::flashParts()
{
    // Raw binary by name, even when it starts with a colon; low byte first.
    const QString bin = file("colon.bin", QByteArray(":\x94\x0C", 3));
    FlashImage image = readFlashPart(bin, std::nullopt);
    QCOMPARE(image.word(0), quint16(0x943A));
    QCOMPARE(image.word(1), quint16(0xFF0C));
    // The same words whether the ELF file or avr-objcopy's Intel HEX gives them.
    const FlashImage fromElf = readFlashPart(Elf, FileFormat::Elf);
    const FlashImage fromHex = readFlashPart(Hex, FileFormat::IntelHex);
    QCOMPARE(fromElf.builtFor, QStringLiteral("at90s8515"));
    for (qint32 address = 0; address < 0x100; ++address)
        QCOMPARE(fromElf.hasWord(address) ? fromElf.word(address) : -1,
                 fromHex.hasWord(address) ? fromHex.word(address) : -1);
    // A format asked for that the content is not.
    QCOMPARE(refusal([&] { readFlashPart(Hex, FileFormat::Elf); }), QStringLiteral("The file is not an ELF file"));
    const QString words = file("words.rom", "000000:940C\n");
    QCOMPARE(refusal([&] { readFlashPart(words, FileFormat::IntelHex); }),
             QStringLiteral("The file is not an Intel HEX file"));
    QVERIFY(refusal([&] {
                readFlashPart(file("big.bin", QByteArray(0x20001, 'x')), FileFormat::Raw);
            }).contains(QStringLiteral("more than any flash")));
}

void MemoryFileTest::eepromParts()
{
    // Asked for as raw binary, or named so, a word-list line is bytes like
    // any other; only the content of another name can make it a word list.
    const QString words = file("words.rom", "0:1\n");
    QCOMPARE(readEepromPart(words, FileFormat::Raw).image.byte(1), quint8(':'));
    QVERIFY(refusal([&] { readEepromPart(words, std::nullopt); }).contains(QStringLiteral("word-list")));
    QCOMPARE(readEepromPart(file("words.bin", "0:1\n"), std::nullopt).image.byte(1), quint8(':'));
    QCOMPARE(readEepromPart(file("record.BIN", IntelHexEndRecord), std::nullopt).image.count(), 13);
    QCOMPARE(readEepromPart(Elf, FileFormat::Elf).image.count(), 4);
    QCOMPARE(refusal([&] { readEepromPart(Elf, FileFormat::IntelHex); }),
             QStringLiteral("The file is not an Intel HEX file"));
    QVERIFY(!refusal([&] { readEepromPart(Hex, FileFormat::WordList); }).isEmpty());
}

void MemoryFileTest::configParts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("part");
    QTest::addColumn<QByteArray>("bytes");  // what is taken; empty: refused
    QTest::addColumn<bool>("fromElf");
    QTest::addColumn<QString>("refusal");

    const int detected = -1;  // no format given
    const int lock = int(ConfigPart::Lock);
    const int fuses = int(ConfigPart::Fuses);
    const auto hexAt = [](quint16 upper, const QByteArray &data) {
        return intelHexRecord(0, QByteArray(1, char(upper >> 8)) + char(upper & 0xFF), 4) + intelHexRecord(0, data)
             + IntelHexEndRecord;
    };
    QTest::newRow("the ELF file's lock byte, in avr-libc's layout")
        << Elf << detected << lock << QByteArray("\xFC") << true << "";
    QTest::newRow("the ELF file's fuse byte")
        << Elf << int(FileFormat::Elf) << fuses << QByteArray("\xFD") << true << "";
    QTest::newRow("avr-objcopy's lock file, taken as the chip's")
        << LockHex << detected << lock << QByteArray("\xFC") << false << "";
    QTest::newRow("Intel HEX at the lock section's address")
        << file("at830000.hex", hexAt(0x0083, "\xF9")) << int(FileFormat::IntelHex) << lock << QByteArray("\xF9")
        << false << "";
    QTest::newRow("three fuse bytes, raw")
        << file("fuses.bin", "\x62\xD9\xFF") << detected << fuses << QByteArray("\x62\xD9\xFF") << false << "";
    // A lock byte 0x3A is a colon, as the first byte of an Intel HEX file.
    QTest::newRow("a colon, raw by its name")
        << file("lock.bin", ":") << detected << lock << QByteArray(":") << false << "";
    QTest::newRow("a colon, by its content")
        << file("lock.raw", ":") << detected << lock << QByteArray() << false << "Intel HEX error in line 1";
    QTest::newRow("two lock bytes") << file("two.bin", "\xF9\xF9") << int(FileFormat::Raw) << lock << QByteArray()
                                    << false << "holds no single lock byte";
    QTest::newRow("a gap") << file("gap.hex", intelHexRecord(1, "\xD9") + IntelHexEndRecord) << detected << fuses
                           << QByteArray() << false << "gives no byte at address 0";
    QTest::newRow("data far from any fuse")
        << file("far.hex", intelHexRecord(0x10, "\xD9") + IntelHexEndRecord) << detected << fuses << QByteArray()
        << false << "which is no lock or fuse byte";
    QTest::newRow("an empty file") << file("empty.bin", "") << int(FileFormat::Raw) << lock << QByteArray() << false
                                   << "is empty";
    QTest::newRow("no lock byte in the file")
        << Hex << int(FileFormat::Elf) << lock << QByteArray() << false << "is not an ELF file";
}

void MemoryFileTest::configParts()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    QFETCH(int, part);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fromElf);
    QFETCH(QString, refusal);
    try {
        const ConfigFile file = readConfigPart(path, format < 0 ? std::nullopt : std::optional(FileFormat(format)),
                                               ConfigPart(part));
        QVERIFY2(refusal.isEmpty(), "taken");
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(file.bytes.data()), qsizetype(file.bytes.size())), bytes);
        QCOMPARE(file.fromElf, fromElf);
    } catch (const PlatformError &error) {
        QVERIFY2(!refusal.isEmpty() && error.text().contains(refusal), qPrintable(error.text()));
    }
}

void MemoryFileTest::formatsOfReads()
{
    // The text formats as avrdude writes them: no leading zeros, and no
    // octal 0 before a value below 8.
    const QByteArray bytes("\xF9\x0A\x08\x07\x00", 5);
    QCOMPARE(formatFile(FileFormat::HexText, MemoryBytes(bytes)), QByteArray("0xf9,0xa,0x8,0x7,0x0\n"));
    QCOMPARE(formatFile(FileFormat::DecimalText, MemoryBytes(bytes)), QByteArray("249,10,8,7,0\n"));
    QCOMPARE(formatFile(FileFormat::OctalText, MemoryBytes(bytes)), QByteArray("0371,012,010,7,0\n"));
    QCOMPARE(formatFile(FileFormat::BinaryText, MemoryBytes(bytes)),
             QByteArray("0b11111001,0b1010,0b1000,0b111,0b0\n"));
    QCOMPARE(formatFile(FileFormat::Raw, MemoryBytes("\xF9\x0A")), QByteArray("\xF9\x0A"));
    QCOMPARE(formatFile(FileFormat::IntelHex, MemoryBytes("\xF9\x0A")),
             intelHexRecord(0, "\xF9\x0A") + IntelHexEndRecord);
}

QTEST_GUILESS_MAIN(MemoryFileTest)
#include "test_memoryfile.moc"
