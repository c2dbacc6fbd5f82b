// Word-list lines read from and made for the flash buffer.

#include "buffer/flashgrid.h"
#include "buffer/flashimage.h"
#include "buffer/memoryfile.h"
#include "buffer/wordlist.h"
#include "core/errors.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

namespace {

using Words = QList<QPair<int, int>>;

// Feeds bytes in pieces of pieceSize (all at once for 0) and finishes.
Words readWords(const QByteArray &bytes, qsizetype pieceSize = 0)
{
    Words words;
    WordListReader reader([&words](qint32 address, qint32 word) { words.append({address, word}); });
    const qsizetype step = pieceSize > 0 ? pieceSize : qMax<qsizetype>(1, bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        if (!reader.read(QByteArrayView(bytes).sliced(at, qMin(step, bytes.size() - at))))
            break;
    }
    reader.finish();
    return words;
}

}  // namespace

class WordListTest : public QObject {
    Q_OBJECT
private slots:
    void readsLines_data();
    void readsLines();
    void lineSplitDoesNotDependOnPieces();
    void ctrlZEndsTheFile();
    void aLineNamingNoAddressIsRefused_data();
    void aLineNamingNoAddressIsRefused();
    void writesNonEmptyCellsByPosition();
    void emptyGridMakesNoBytes();
    void randomBytesGiveSomeGrid();
};

void WordListTest::readsLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Words>("words");

    QTest::newRow("CR LF") << QByteArray("000000:C00D\r\n000001:EF0F\r\n") << Words{{0, 0xC00D}, {1, 0xEF0F}};
    QTest::newRow("CR alone") << QByteArray("000000:C00D\r000001:EF0F\r") << Words{{0, 0xC00D}, {1, 0xEF0F}};
    QTest::newRow("LF alone") << QByteArray("000000:C00D\n000001:EF0F\n") << Words{{0, 0xC00D}, {1, 0xEF0F}};
    QTest::newRow("mixed ends") << QByteArray("000000:1\n\r000001:2\r\r\n000002:3") << Words{{0, 1}, {1, 2}, {2, 3}};
    QTest::newRow("last line without end") << QByteArray("000003:1234") << Words{{3, 0x1234}};
    QTest::newRow("later line kept in order")
        << QByteArray("000005:abcd\r\n000005:12\r\n") << Words{{5, 0xABCD}, {5, 0x12}};
    QTest::newRow("six-digit address") << QByteArray("01001F:0001\r\n") << Words{{0x1F, 1}};
    QTest::newRow("010000 is word 0") << QByteArray("010000:0002\r\n") << Words{{0, 2}};
    QTest::newRow("five-digit word") << QByteArray("000000:12345\r\n") << Words{{0, 0x2345}};
    QTest::newRow("nothing after the colon") << QByteArray("000007:\r\n") << Words{{7, 0}};
    QTest::newRow("further colons belong to the word") << QByteArray("000008:12:34\r\n") << Words{{8, 0x2034}};
    QTest::newRow("lines without a colon skipped")
        << QByteArray("\r\n\r\nhello\r\n000009:0009\r\n\r\n") << Words{{9, 9}};
    QTest::newRow("blanks and other characters count 0") << QByteArray(" 0 1 : a b\r\n") << Words{{0x0010, 0x0A0B}};
    QTest::newRow("empty file") << QByteArray() << Words{};
}

void WordListTest::readsLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Words, words);
    QCOMPARE(readWords(bytes), words);
}

void WordListTest::lineSplitDoesNotDependOnPieces()
{
    const QByteArray bytes("000000:C00D\r\n000001:ef0f\n2:1\r\r\n0102:03:04\rtail\r\n00000A:000B");
    const Words whole = readWords(bytes);
    QCOMPARE(whole.size(), 5);
    for (qsizetype pieceSize = 1; pieceSize <= 7; ++pieceSize)
        QCOMPARE(readWords(bytes, pieceSize), whole);
}

void WordListTest::ctrlZEndsTheFile()
{
    Words words;
    WordListReader reader([&words](qint32 address, qint32 word) { words.append({address, word}); });
    // The line before the Ctrl-Z is the file's last line.
    QVERIFY(!reader.read("000001:0001\r\n000002:0002\x1A"
                         "000003:0003\r\n"));
    QVERIFY(!reader.read("000004:0004\r\n"));
    reader.finish();
    QCOMPARE(words, (Words{{1, 1}, {2, 2}}));
}

// Read as address 0, such a line would overwrite word 0: an Intel HEX
// record, a comment with a colon, a second byte-order mark.
void WordListTest::aLineNamingNoAddressIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");

    QTest::newRow("nothing before the colon") << QByteArray(":1234\r\n") << 1;
    QTest::newRow("blanks before the colon") << QByteArray("000000:0001\r\n \t:1234\r\n") << 2;
    QTest::newRow("a comment with a colon") << QByteArray("000000:0001\r\n; made by: a tool\r\n") << 2;
    QTest::newRow("lines counted as the eye sees them")
        << QByteArray("000000:0001\r\n\r\n\n\rnote\r\n0x10:1234\r\n") << 6;
    QTest::newRow("a byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                     "000000:0001\r\n")
                                       << 1;
    QTest::newRow("the last line, without its end") << QByteArray("000000:0001\r\n-1:2") << 2;
}

void WordListTest::aLineNamingNoAddressIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    for (const qsizetype pieceSize : {qsizetype(0), qsizetype(1)}) {
        try {
            readWords(bytes, pieceSize);
            QFAIL("taken");
        } catch (const PlatformError &error) {
            QCOMPARE(error.text(),
                     QStringLiteral("Word-list error in line %1: no word address before the colon").arg(line));
        }
    }
}

void WordListTest::writesNonEmptyCellsByPosition()
{
    FlashGrid grid;
    grid.generateGrid(0x1F);
    for (int address = 0; address < 32; ++address)
        grid.setWordText(address, QString());
    grid.setWordText(0, QStringLiteral("C00D"));
    grid.setWordText(1, QStringLiteral("ef0f"));
    grid.setWordText(3, QStringLiteral("12345"));
    grid.setWordText(0x1F, QStringLiteral("xyz"));
    // Row labels are not read: the address comes from the cell's place.
    grid.setCell(0, 2, QStringLiteral("9990"));

    QCOMPARE(formatFile(FileFormat::WordList, MemoryBytes(grid)),
             QByteArray("000000:C00D\r\n000001:EF0F\r\n000003:2345\r\n00001F:0000\r\n"));
}

void WordListTest::emptyGridMakesNoBytes()
{
    FlashGrid grid;  // as at start: every cell empty
    QCOMPARE(formatFile(FileFormat::WordList, MemoryBytes(grid)), QByteArray());
}

void WordListTest::randomBytesGiveSomeGrid()
{
    // Any bytes at all load (or are refused as broken Intel HEX) and leave
    // some grid of hex word texts: every byte value, line ends and colons
    // often, lines from empty to far longer than four characters, now and
    // then a file longer than one read.
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("random.rom"));
    QRandomGenerator random(20240517);
    static const char likely[] = "0123456789abcdefABCDEF:\r\n\x1A ";
    const auto isHexWordText = [](const QString &text) {
        return text.size() == 4
            && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() || (c >= u'A' && c <= u'F'); });
    };
    for (int round = 0; round < 3000; ++round) {
        const int length = random.bounded(round % 500 == 0 ? 200000 : round % 10 == 0 ? 20000 : 400);
        QByteArray bytes(length, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = random.bounded(2) ? likely[random.bounded(int(sizeof likely - 1))] : char(random.bounded(256));
        QFile file(path);
        file.remove();  // a new file each time: rewriting one in place makes the disk catch up
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        FlashGrid grid;
        grid.generateGrid(0x1FF);
        try {
            readFlashPart(path).applyTo(grid);
        } catch (const PlatformError &error) {
            // Now and then the first line starts with a colon, or holds a NUL;
            // often a line names no address.
            QVERIFY2(error.text().startsWith(QStringLiteral("Intel HEX error"))
                         || error.text().startsWith(QStringLiteral("Not a text file"))
                         || error.text().startsWith(QStringLiteral("Word-list error")),
                     qPrintable(error.text()));
        }
        QCOMPARE(grid.gridRowCount(), 33);
        for (int address = 0; address <= 0x1FF; ++address)
            QVERIFY2(isHexWordText(grid.wordText(address)), qPrintable(QString::number(round)));
    }
}

QTEST_GUILESS_MAIN(WordListTest)
#include "test_wordlist.moc"
