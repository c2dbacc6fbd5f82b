// EEPROM image files: Intel HEX as avr-objcopy writes it (at address 0 or
// in avr-gcc's EEPROM section), and raw binary; refused whole when they
// hold no EEPROM data, and written so that they read back the same.

#include "buffer/eepromfile.h"
#include "buffer/eepromimage.h"
#include "buffer/memoryfile.h"
#include "core/errors.h"
#include "support/files.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <iterator>
#include <map>

using Bytes = std::map<qint32, quint8>;

// Failures name the bytes given.
char *toString(const EepromImage &image)
{
    QByteArray text = "EepromImage(" + QByteArray::number(image.count()) + " bytes:";
    int shown = 0;
    for (qint32 address = 0; address < image.end() && shown < 8; ++address) {
        if (image.hasByte(address)) {
            text += ' ' + QByteArray::number(address, 16) + '=' + QByteArray::number(image.byte(address), 16);
            ++shown;
        }
    }
    return qstrdup(text + (image.count() > shown ? " ...)" : ")"));
}

namespace {

EepromImage imageOf(const Bytes &bytes)
{
    EepromImage image;
    for (const auto &[address, byte] : bytes)
        image.setByte(address, byte);
    return image;
}

// Every byte from 0 to size - 1, each a different value from its
// neighbours.
EepromImage countingImage(qint32 size)
{
    EepromImage image;
    for (qint32 address = 0; address < size; ++address)
        image.setByte(address, quint8(address * 7 + address / 256));
    return image;
}

const QByteArray EndRecord(":00000001FF\r\n");
// avr-gcc's EEPROM section, where avr-objcopy leaves it unless told to
// move it to address 0.
const QByteArray SectionRecord(":02000004008179\r\n");

}  // namespace

Q_DECLARE_METATYPE(FileFormat)
Q_DECLARE_METATYPE(EepromImage)

class EepromFileTest : public QObject {
    Q_OBJECT
private slots:
    void readsEepromData_data();
    void readsEepromData();
    void refusesWhatIsNoEepromData_data();
    void refusesWhatIsNoEepromData();
    void writesIntelHexAsAvrObjcopy();
    void writesBinaryErasedWhereNoByteIsGiven();
    void savedImagesReadBack_data();
    void savedImagesReadBack();
    void binaryDumpsReadBackWhateverTheyHold();
    void nameChoosesTheSavedFormat_data();
    void nameChoosesTheSavedFormat();

private:
    QString file(const QByteArray &bytes)
    {
        const QString path = directory_.filePath(QStringLiteral("image.eep"));
        writeFile(path, bytes);
        return path;
    }

    QTemporaryDir directory_;
};

void EepromFileTest::readsEepromData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<EepromImage>("image");
    QTest::addColumn<FileFormat>("format");
    QTest::addColumn<qint64>("flashBytes");

    const EepromImage first = imageOf({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    const EepromImage section = imageOf({{0, 0x11}, {1, 0x22}, {2, 0x33}});
    const QByteArray firstRecord(":0400000001020304F2\r\n");
    const QByteArray sectionData = SectionRecord + ":0300000011223397\r\n";
    const auto hex = FileFormat::IntelHex;
    const auto binary = FileFormat::Raw;

    QTest::newRow("Intel HEX from address 0") << firstRecord + EndRecord << first << hex << qint64(0);
    QTest::newRow("the section, from address 0") << sectionData + EndRecord << section << hex << qint64(0);
    QTest::newRow("the section's last byte")
        << SectionRecord + ":01FFFF005AA7\r\n" + EndRecord << imageOf({{0xFFFF, 0x5A}}) << hex << qint64(0);
    // Flash data in two 64 KB blocks beside the section, as avr-objcopy
    // writes a program's whole image.
    QTest::newRow("flash data beside the section")
        << firstRecord + ":020000040002F8\r\n:02000000AABB99\r\n" + sectionData + EndRecord << section << hex
        << qint64(6);
    QTest::newRow("flash data named twice count once")
        << firstRecord + ":020002001111DA\r\n" + sectionData + EndRecord << section << hex << qint64(4);
    QTest::newRow("the bytes a file does not name are not given")
        << QByteArray(":0100050042B8\r\n:02001E00AABB7B\r\n") + EndRecord
        << imageOf({{5, 0x42}, {0x1E, 0xAA}, {0x1F, 0xBB}}) << hex << qint64(0);
    QTest::newRow("a byte-order mark and blank lines before the colon")
        << "\xEF\xBB\xBF\r\n \t\r\n" + firstRecord + EndRecord << first << hex << qint64(0);
    QTest::newRow("raw binary: every byte, line ends, NUL and Ctrl-Z too")
        << QByteArray("\x00\xFF\r\n\x1A:", 6) << imageOf({{0, 0}, {1, 0xFF}, {2, '\r'}, {3, '\n'}, {4, 0x1A}, {5, ':'}})
        << binary << qint64(0);
    QTest::newRow("raw binary keeps its byte-order mark")
        << QByteArray("\xEF\xBB\xBF\x01") << imageOf({{0, 0xEF}, {1, 0xBB}, {2, 0xBF}, {3, 1}}) << binary << qint64(0);
    QTest::newRow("raw binary after blank lines")
        << QByteArray("\r\n A") << imageOf({{0, '\r'}, {1, '\n'}, {2, ' '}, {3, 'A'}}) << binary << qint64(0);
    QTest::newRow("raw binary whose first line has a colon but no word")
        << QByteArray("00:12 kg\n") << EepromImage::fromBytes({'0', '0', ':', '1', '2', ' ', 'k', 'g', '\n'}) << binary
        << qint64(0);
    QTest::newRow("raw binary as large as an image gets")
        << formatFile(binary, MemoryBytes(countingImage(EepromImage::MaxBytes))) << countingImage(EepromImage::MaxBytes)
        << binary << qint64(0);
}

void EepromFileTest::readsEepromData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(EepromImage, image);
    QFETCH(FileFormat, format);
    QFETCH(qint64, flashBytes);

    const EepromFile read = readEepromPart(file(bytes));

    QCOMPARE(read.image, image);
    QCOMPARE(read.format, format);
    QCOMPARE(read.flashBytes, flashBytes);
}

void EepromFileTest::refusesWhatIsNoEepromData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    const QString wordList = QStringLiteral("The file is a word-list file of flash words, not EEPROM data");
    const QString noData = QStringLiteral("The file holds no EEPROM data");

    QTest::newRow("word-list file") << QByteArray("000000:940C\r\n000001:0000\r\n") << wordList;
    QTest::newRow("word-list file with blanks, a byte-order mark and blank lines")
        << QByteArray("\xEF\xBB\xBF\r\n 0000 : 940c \r\n") << wordList;
    // A whole flash's word list is longer than any EEPROM image.
    QTest::newRow("long word-list file") << QByteArray("000000:FFFF\r\n").repeated(6000) << wordList;
    QTest::newRow("empty file") << QByteArray() << noData;
    QTest::newRow("Intel HEX that gives no byte") << EndRecord << noData;
    QTest::newRow("bad Intel HEX record")
        << ":0400000001020304F2\r\n:0400040005060708DF\r\n" + EndRecord << QStringLiteral("Intel HEX error in line 2");
    QTest::newRow("data at 0x820000 (fuses)")
        << SectionRecord + ":0100000001FE\r\n:02000004008278\r\n:0100000001FE\r\n" + EndRecord
        << QStringLiteral("The file holds data at byte address 820000 (in avr-gcc's section of fuse data), which is no "
                          "EEPROM data");
    QTest::newRow("data at 0x840000 (the signature)")
        << SectionRecord + ":0100000001FE\r\n:02000004008476\r\n:0100000001FE\r\n" + EndRecord
        << QStringLiteral("The file holds data at byte address 840000 (in avr-gcc's section of signature data), "
                          "which is no EEPROM data");
    QTest::newRow("data from 0 beyond any EEPROM")
        << ":0100000001FE\r\n:020000040001F9\r\n:0100000001FE\r\n" + EndRecord
        << QStringLiteral("The file holds data at byte address 10000, beyond any EEPROM");
    QTest::newRow("raw binary longer than any EEPROM")
        << QByteArray(EepromImage::MaxBytes + 1, 'x')
        << QStringLiteral("The file holds more than 65536 bytes, more than any EEPROM");
}

void EepromFileTest::refusesWhatIsNoEepromData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString path = file(bytes);

    try {
        readEepromPart(path);
        QFAIL("the file was read");
    } catch (const PlatformError &refused) {
        QCOMPARE(refused.text(), error);
    }
}

void EepromFileTest::writesIntelHexAsAvrObjcopy()
{
    // From address 0, a gap or a 16-byte boundary ends a record.
    const EepromImage image =
        imageOf({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0x0E, 0xA0}, {0x0F, 0xA1}, {0x10, 0xA2}, {0x11, 0xA3}, {0x20, 0x55}});

    QCOMPARE(formatFile(FileFormat::IntelHex, MemoryBytes(image)), QByteArray(":0400000001020304F2\r\n"
                                                                              ":02000E00A0A1AF\r\n"
                                                                              ":02001000A2A3A9\r\n"
                                                                              ":01002000558A\r\n"
                                                                              ":00000001FF\r\n"));
}

void EepromFileTest::writesBinaryErasedWhereNoByteIsGiven()
{
    QCOMPARE(formatFile(FileFormat::Raw, MemoryBytes(imageOf({{1, 0x12}, {3, 0x34}}))), QByteArray("\xFF\x12\xFF\x34"));
    QCOMPARE(formatFile(FileFormat::Raw, MemoryBytes(EepromImage())), QByteArray());
}

void EepromFileTest::savedImagesReadBack_data()
{
    QTest::addColumn<FileFormat>("format");
    QTest::addColumn<EepromImage>("image");
    QTest::addColumn<EepromImage>("readBack");

    EepromImage sparse;
    for (qint32 address = 1; address < 4096; address += 3)
        sparse.setByte(address, quint8(address));
    EepromImage filled = sparse;
    for (qint32 address = 0; address < sparse.end(); ++address) {
        if (!sparse.hasByte(address))
            filled.setByte(address, 0xFF);
    }
    const EepromImage full = countingImage(4096);

    QTest::newRow("Intel HEX, every byte") << FileFormat::IntelHex << full << full;
    QTest::newRow("Intel HEX, some bytes") << FileFormat::IntelHex << sparse << sparse;
    QTest::newRow("binary, every byte") << FileFormat::Raw << full << full;
    QTest::newRow("binary, some bytes: erased between them") << FileFormat::Raw << sparse << filled;
}

void EepromFileTest::savedImagesReadBack()
{
    QFETCH(FileFormat, format);
    QFETCH(EepromImage, image);
    QFETCH(EepromImage, readBack);

    const EepromFile read = readEepromPart(file(formatFile(format, MemoryBytes(image))));

    QCOMPARE(read.image, readBack);
    QCOMPARE(read.format, format);
}

// A dump saved under a ".bin" name is raw binary, also when its bytes look
// like Intel HEX (a colon first) or a word list ("10:00").
void EepromFileTest::binaryDumpsReadBackWhateverTheyHold()
{
    const QString path = directory_.filePath(QStringLiteral("dump.Bin"));
    QRandomGenerator random(20261215);
    static const QByteArray starts[] = {":",
                                        "10:00",
                                        ":00000001FF\r\n",
                                        "\xEF\xBB\xBF:",
                                        "\x7F"
                                        "ELF",
                                        ""};
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes(512, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        const QByteArray &start = starts[round % std::size(starts)];
        bytes.replace(0, start.size(), start);
        writeFile(path, formatFile(FileFormat::Raw, MemoryBytes(EepromImage::fromBytes({bytes.begin(), bytes.end()}))));
        const EepromFile read = readEepromPart(path);
        QCOMPARE(read.format, FileFormat::Raw);
        QCOMPARE(read.image, EepromImage::fromBytes({bytes.begin(), bytes.end()}));
    }
}

void EepromFileTest::nameChoosesTheSavedFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<FileFormat>("format");
    QTest::newRow(".eep") << "/tmp/a.eep" << FileFormat::IntelHex;
    QTest::newRow(".EEP") << "a.EEP" << FileFormat::IntelHex;
    QTest::newRow(".hex") << "a.hex" << FileFormat::IntelHex;
    QTest::newRow(".Hex") << "a.Hex" << FileFormat::IntelHex;
    QTest::newRow(".bin") << "a.bin" << FileFormat::Raw;
    QTest::newRow(".eep in the middle") << "a.eep.bin" << FileFormat::Raw;
    QTest::newRow("no extension") << "aeep" << FileFormat::Raw;
}

void EepromFileTest::nameChoosesTheSavedFormat()
{
    QFETCH(QString, name);
    QFETCH(FileFormat, format);
    QCOMPARE(savedFormat(name, std::nullopt, FileMemory::Eeprom), format);
}

QTEST_MAIN(EepromFileTest)
#include "test_eepromfile.moc"
