// Intel HEX files through the File menu: read as a toolchain writes them,
// refused whole when broken, and written for other tools to read.

#include "buffer/flashgrid.h"
#include "buffer/hexword.h"
#include "core/state.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/language.h"
#include "support/windowchip.h"
#include "window/form1.h"
#include "window/forms.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace {

QString dataFile(const char *name)
{
    return QStringLiteral(FERROWICK_TEST_DATA "/") + QLatin1String(name);
}

// Every word of the grid that is not "FFFF", by address.
std::map<int, QString> wordsSet(int lastAddress)
{
    std::map<int, QString> words;
    for (int address = 0; address <= lastAddress; ++address) {
        const QString text = Form1->grid->wordText(address);
        if (text != QStringLiteral("FFFF"))
            words[address] = text;
    }
    return words;
}

// A data record of 255 zero bytes at 0: the longest line a record has.
QByteArray longestRecord()
{
    return ":FF000000" + QByteArray(2 * 255, '0') + "01";
}

// The grid of a chip with this last word address, every cell empty.
void emptyGrid(qint32 flashEnd)
{
    setWindowChip(flashEnd);
    Form1->generateGrid(flashEnd);
    for (int address = 0; address <= flashEnd; ++address)
        Form1->grid->setWordText(address, QString());
}

}  // namespace

using Words = std::map<int, QString>;
Q_DECLARE_METATYPE(Words)

class IntelHexTest : public QObject {
    Q_OBJECT
private slots:
    void init() { program_ = std::make_unique<ProgramFixture>(); }
    void cleanup() { program_.reset(); }

    void toolchainOutputGivesItsWords();
    void recordsPlaceBytes_data();
    void recordsPlaceBytes();
    void brokenFileLeavesTheGridAsItWas_data();
    void brokenFileLeavesTheGridAsItWas();
    void wordListFilesStayWordList();
    void dataBeyondAnyFlashIsReported();
    void saveWritesRecordsInAddressOrder();
    void saveMarksEach64KBlock();
    void saveAndOpenGiveTheSameGrid();
    void onlyHexNamesSaveIntelHex_data();
    void onlyHexNamesSaveIntelHex();

private:
    void open(const QString &path)
    {
        program_->dialogs.openAnswers.push_back(path);
        Form1->ffne1->trigger();
    }
    void save(const QString &path)
    {
        program_->dialogs.saveAnswers.push_back(path);
        Form1->spe1->trigger();
    }

    std::unique_ptr<ProgramFixture> program_;
    QTemporaryDir directory_;
};

void IntelHexTest::toolchainOutputGivesItsWords()
{
    // avr-gcc's and avr-objcopy's output for an AT90S2313, and the words
    // avr-objcopy itself makes of it ("AAAA:WWWW" lines).
    Words expected;
    for (const QByteArray &line : readFile(dataFile("blink2313.words")).split('\n')) {
        if (!line.isEmpty())
            expected[line.left(4).toInt(nullptr, 16)] = QString::fromLatin1(line.mid(5, 4));
    }
    QCOMPARE(expected.size(), size_t(79));
    setWindowChip(0x3FF);

    open(dataFile("blink2313.hex"));

    QVERIFY(program_->messages.errors.isEmpty());
    QCOMPARE(Form1->grid->gridRowCount(), 65);
    QCOMPARE(wordsSet(0x3FF), expected);
}

void IntelHexTest::recordsPlaceBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("flashEnd");
    QTest::addColumn<Words>("words");

    const Words first{{0, "0201"}, {1, "0403"}};
    QTest::newRow("data, CR LF") << QByteArray(":0400000001020304F2\r\n:00000001FF\r\n") << 0x3FF << first;
    QTest::newRow("LF, CR, empty lines and blanks")
        << QByteArray("\n \r\n\t:0400000001020304f2 \r\r:00000001FF") << 0x3FF << first;
    QTest::newRow("half words keep FF") << QByteArray(":0300010011223396\r\n:00000001FF\r\n") << 0x3FF
                                        << Words{{0, "11FF"}, {1, "3322"}};
    QTest::newRow("later data wins") << QByteArray(":0400000001020304F2\r\n:0300010011223396\r\n:00000001FF\r\n")
                                     << 0x3FF << Words{{0, "1101"}, {1, "3322"}};
    QTest::newRow("extended linear address")
        << QByteArray(":020000040001F9\r\n:02000000AABB99\r\n:00000001FF\r\n") << 0xFFFF << Words{{0x8000, "BBAA"}};
    QTest::newRow("extended segment address wraps in its segment")
        << QByteArray(":020000021000EC\r\n:02FFFF00CCDD57\r\n:00000001FF\r\n") << 0xFFFF
        << Words{{0x8000, "FFDD"}, {0xFFFF, "CCFF"}};
    QTest::newRow("start addresses are ignored")
        << QByteArray(":0400000300000000F9\r\n:0400000001020304F2\r\n:04000005000000CD2A\r\n:00000001FF\r\n") << 0x3FF
        << first;
    QTest::newRow("words beyond the grid have no effect")
        << QByteArray(":020800001234B0\r\n:00000001FF\r\n") << 0x3FF << Words{};
    QTest::newRow("a Ctrl-Z after the end record")
        << QByteArray(":0400000001020304F2\r\n:00000001FF\r\n\x1A garbage") << 0x3FF << first;
    QTest::newRow("a UTF-8 byte-order mark, as editors on Windows write it")
        << QByteArray("\xEF\xBB\xBF:0400000001020304F2\r\n:00000001FF\r\n") << 0x3FF << first;
    QTest::newRow("two byte-order marks, of files put together")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF:0400000001020304F2\r\n:00000001FF\r\n") << 0x3FF << first;
    Words zeros{{127, "FF00"}};  // 255 bytes end half way into word 127
    for (int address = 0; address < 127; ++address)
        zeros[address] = QStringLiteral("0000");
    QTest::newRow("the longest record") << longestRecord() + "\r\n:00000001FF\r\n" << 0x3FF << zeros;
}

void IntelHexTest::recordsPlaceBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(int, flashEnd);
    QFETCH(Words, words);
    const QString path = directory_.filePath(QStringLiteral("image.hex"));
    writeFile(path, file);
    setWindowChip(flashEnd);

    open(path);

    QCOMPARE(program_->messages.errors, QStringList());
    QCOMPARE(wordsSet(flashEnd), words);
}

void IntelHexTest::brokenFileLeavesTheGridAsItWas_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");

    const QByteArray first(":0400000001020304F2\r\n");
    const QByteArray end(":00000001FF\r\n");
    QTest::newRow("checksum") << first + ":0400040005060708DF\r\n" + end << 2;
    QTest::newRow("length byte") << first + ":0500040005060708DD\r\n" + end << 2;
    QTest::newRow("unknown type") << first + ":00000006FA\r\n" + end << 2;
    QTest::newRow("not a hex digit") << first + ":04000400050G0708DE\r\n" + end << 2;
    QTest::newRow("odd number of digits") << first + ":0400040005060708D\r\n" + end << 2;
    QTest::newRow("no record at all") << first + "000002:1234\r\n" + end << 2;
    QTest::newRow("end record with data") << first + ":0100000100FE\r\n" << 2;
    QTest::newRow("data after the end record") << first + end + ":0400040005060708DE\r\n" << 3;
    QTest::newRow("no end record") << first + ":0400040005060708DE\r\n" << 3;
    QTest::newRow("no end record, no last line end") << first + ":0400040005060708DE" << 3;
    QTest::newRow("lines counted as the eye sees them")
        << QByteArray("\r\n\r\n:0400000001020304F2\n\n:0400040005060708DF\r\n") + end << 5;
    // A file whose first character is a colon is Intel HEX: a damaged
    // first record must not turn it into word-list lines that give nothing.
    QTest::newRow("the first record's checksum") << ":0400000001020304F3\r\n" + end << 1;
    QTest::newRow("a cut first record, after blank lines") << "\r\n \t\n:04000000010203\r\n" + end << 3;
    QTest::newRow("after every kind of line end") << "\r\r\n\n\r \r\n:04000000010203\r\n" + end << 6;
    // The file is read in pieces of 64 KB: one ends between a CR and its LF.
    QTest::newRow("after a CR LF split between two pieces")
        << "\n" + QByteArray("\r\n").repeated(40000) + ":04000000010203\r\n" + end << 40002;
    QTest::newRow("a damaged first record after a byte-order mark") << "\xEF\xBB\xBF:0400000001020304F3\r\n" + end << 1;
    QTest::newRow("a NUL in the first record") << QByteArray(":0400000001020304F2\0\r\n", 22) + end << 1;
    QTest::newRow("a NUL in a later record") << first
                                                    + QByteArray(":04000400\0"
                                                                 "05060708DE\r\n",
                                                                 22)
                                                    + end
                                             << 2;
    QTest::newRow("a line longer than any record, by a leading blank") << " " + longestRecord() + end << 1;
    // A line longer than any record is no record, whatever its blanks, on
    // the first line as on any other.
    QTest::newRow("the longest record after three blanks, as the first line")
        << "   " + longestRecord() + "\r\n" + end << 1;
    QTest::newRow("the longest record after a blank and a tab, after a blank line")
        << "\r\n \t" + longestRecord() + "\r\n" + end << 2;
    QTest::newRow("the longest record after three blanks, as the second line")
        << first + "   " + longestRecord() + "\r\n" + end << 2;
    // Records after a line that is none: an Intel HEX file whose first line
    // fails, never word-list lines that all name address 0.
    QTest::newRow("a comment line before the records") << "; made by some tool\r\n" + first + end << 1;
    QTest::newRow("a comment with a colon after blank lines")
        << "\r\n\r\n  ; made by: some tool\r\n" + first + end << 3;
    QTest::newRow("a word-list line before the records") << "000000:0001\r\n" + first + end << 1;
    QTest::newRow("a cut third byte-order mark") << "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB" + first + end << 1;
}

void IntelHexTest::brokenFileLeavesTheGridAsItWas()
{
    const WindowLanguage german(germanLocale());  // the specified German texts
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    const QString path = directory_.filePath(QStringLiteral("broken.hex"));
    writeFile(path, file);
    setWindowChip(0x3FF);
    Form1->generateGrid(0x1F);  // the grid of another chip, with an edit
    Form1->grid->setWordText(0, QStringLiteral("1234"));

    open(path);

    QCOMPARE(program_->messages.errors, QStringList{QStringLiteral("Intel-HEX-Fehler in Zeile %1.").arg(line)});
    QCOMPARE(Form1->grid->gridRowCount(), 3);
    QCOMPARE(Form1->grid->wordText(0), QStringLiteral("1234"));
    QCOMPARE(Form1->grid->wordText(1), QStringLiteral("FFFF"));
}

void IntelHexTest::wordListFilesStayWordList()
{
    const WindowLanguage german(germanLocale());  // the specified German texts
    // Only a colon as the first character makes a file Intel HEX; a word
    // list may start with blank lines or a byte-order mark.
    const QString marked = directory_.filePath(QStringLiteral("marked.rom"));
    writeFile(marked, "\xEF\xBB\xBF\r\n \r\n000001:0020\r\n0:0030\r\n");
    setWindowChip(0x3FF);
    open(marked);
    QVERIFY(program_->messages.errors.isEmpty());
    QCOMPARE(wordsSet(0x3FF), (Words{{0, "0030"}, {1, "0020"}}));

    // No text file has a NUL byte: a binary or UTF-16 file gives no words.
    // (A Windows program here: the ELF magic makes a file an ELF file.)
    const QString binary = directory_.filePath(QStringLiteral("binary.rom"));
    writeFile(binary, QByteArray("MZ\x90\0\x03\0\0\0\r\n000002:ABCD\r\n", 23));
    open(binary);
    QCOMPARE(program_->messages.errors, QStringList{QStringLiteral("Keine Textdatei: NUL-Byte in der ersten Zeile.")});
    QCOMPARE(wordsSet(0x3FF), (Words{{0, "0030"}, {1, "0020"}}));
}

void IntelHexTest::dataBeyondAnyFlashIsReported()
{
    // avr-objcopy keeps the .eeprom section at 0x810000 unless it is left
    // out; the second 64 KB block lies beyond the largest flash.
    const QString path = directory_.filePath(QStringLiteral("with-eeprom.hex"));
    writeFile(path, ":0400000001020304F2\r\n:020000040002F8\r\n:02000000AABB99\r\n"
                    ":02000004008179\r\n:0300000011223397\r\n:00000001FF\r\n");
    setWindowChip(0xFFFF);
    open(path);
    QCOMPARE(program_->messages.informations,
             QStringList{QStringLiteral("Not loaded: 2 bytes beyond any flash (from byte address 20000 on).\n"
                                        "Not loaded: 3 bytes of EEPROM data (from byte address 810000 on).")});
    QCOMPARE(wordsSet(0xFFFF), (Words{{0, "0201"}, {1, "0403"}}));

    // Saved back, the file would lose them: the save asks first.
    program_->dialogs.saveAnswers.push_back(path);
    Form1->spe1->trigger();
    QCOMPARE(program_->messages.questions.size(), 1);
    QVERIFY(readFile(path).contains(":0300000011223397"));
}

void IntelHexTest::saveWritesRecordsInAddressOrder()
{
    emptyGrid(0x1F);
    Form1->grid->setWordText(0, QStringLiteral("C00D"));
    Form1->grid->setWordText(1, QStringLiteral("ef0f"));  // as HexToWord reads it
    Form1->grid->setWordText(2, QStringLiteral("12345"));
    for (int address = 4; address < 20; ++address)  // bytes 8 to 39
        Form1->grid->setWordText(address, QStringLiteral("A5A5"));
    const QString path = directory_.filePath(QStringLiteral("small.HEX"));

    save(path);

    QVERIFY(program_->messages.errors.isEmpty());
    // A gap ends a record; records break at 16-byte boundaries.
    QCOMPARE(readFile(path), QByteArray(":060000000DC00FEF4523C7\r\n"
                                        ":08000800A5A5A5A5A5A5A5A5C8\r\n"
                                        ":10001000A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A590\r\n"
                                        ":08002000A5A5A5A5A5A5A5A5B0\r\n"
                                        ":00000001FF\r\n"));
}

void IntelHexTest::saveMarksEach64KBlock()
{
    emptyGrid(0xFFFF);
    Form1->grid->setWordText(0x7FFF, QStringLiteral("1234"));
    Form1->grid->setWordText(0x8000, QStringLiteral("5678"));
    Form1->grid->setWordText(0xFFFF, QStringLiteral("9ABC"));
    const QString path = directory_.filePath(QStringLiteral("large.hex"));

    save(path);

    QCOMPARE(readFile(path), QByteArray(":02FFFE003412BB\r\n"
                                        ":020000040001F9\r\n"
                                        ":02000000785630\r\n"
                                        ":02FFFE00BC9AAB\r\n"
                                        ":00000001FF\r\n"));
}

void IntelHexTest::saveAndOpenGiveTheSameGrid()
{
    setWindowChip(0xFFFF);
    Form1->generateGrid(0xFFFF);
    for (int address = 0; address <= 0xFFFF; ++address)
        Form1->grid->setWordText(address, hexWordText(quint16(address * 40503u)));  // every word a different text
    Words before;
    for (int address = 0; address <= 0xFFFF; ++address)
        before[address] = Form1->grid->wordText(address);
    const QString path = directory_.filePath(QStringLiteral("full.hex"));

    save(path);
    QCOMPARE(readFile(path).size(), qsizetype(8192 * 45 + 17 + 13));  // data records, one 04, the end
    Form1->generateGrid(0x1F);
    open(path);

    QVERIFY(program_->messages.errors.isEmpty());
    Words after;
    for (int address = 0; address <= 0xFFFF; ++address)
        after[address] = Form1->grid->wordText(address);
    QCOMPARE(after, before);
}

void IntelHexTest::onlyHexNamesSaveIntelHex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    const QByteArray hex(":020000003412B8\r\n:00000001FF\r\n");
    const QByteArray wordList("000000:1234\r\n");
    QTest::newRow(".hex") << "a.hex" << hex;
    QTest::newRow(".Hex") << "a.Hex" << hex;
    QTest::newRow(".rom") << "a.rom" << wordList;
    QTest::newRow(".hex in the middle") << "a.hex.rom" << wordList;
    QTest::newRow("no extension") << "ahex" << wordList;
}

void IntelHexTest::onlyHexNamesSaveIntelHex()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    emptyGrid(0x1F);
    Form1->grid->setWordText(0, QStringLiteral("1234"));
    const QString path = directory_.filePath(name);

    save(path);

    QCOMPARE(readFile(path), content);
}

QTEST_MAIN(IntelHexTest)
#include "test_intelhex.moc"
