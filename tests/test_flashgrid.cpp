// The flash buffer grid: sizing and labelling by generateGrid, the place
// of each word, and the text form of words in both directions.

#include "buffer/flashgrid.h"
#include "buffer/gridcelldelegate.h"
#include "buffer/hexword.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {

// Labels of some data rows: the row's first word address.
struct RowLabel {
    // Grid row of a labelled data row; row 0 is the header row.
    int row;
    const char *label;
};
// Data row n is labelled with the address (n - 1) * 16 in four hex digits: row 257 gives 256 * 16
// = 0x1000, "1000".
constexpr RowLabel KnownRowLabels[] = {{1, "0000"},   {2, "0010"},   {5, "0040"},   {17, "0100"},
                                       {32, "01F0"},  {33, "0200"},  {64, "03F0"},  {65, "0400"},
                                       {256, "0FF0"}, {257, "1000"}, {4096, "FFF0"}};

// Checks that data row r is labelled, with the label KnownRowLabels gives
// where it lists the row, and all its word cells read "FFFF".
bool rowIsFresh(const FlashGrid &grid, int row)
{
    // An empty label marks a row that generateGrid did not fill.
    if (grid.cell(0, row).isEmpty())
        return false;
    for (const RowLabel &known : KnownRowLabels) {
        // Only rows the table lists have their label text checked; any other row just needs some
        // label.
        if (known.row == row && grid.cell(0, row) != QLatin1String(known.label))
            return false;
    }
    // Columns 1 to 16 hold the row's 16 words; column 0 is its label.
    for (int column = 1; column <= 16; ++column) {
        if (grid.cell(column, row) != QStringLiteral("FFFF"))
            return false;
    }
    return true;
}

}  // namespace

class FlashGridTest : public QObject {
    Q_OBJECT
private slots:
    void generateGridOnFreshGrid_data();
    void generateGridOnFreshGrid();
    void generateGridKeepsRowItDoesNotReach();
    void generateGridReplacesEverythingItReaches();
    void enlargingRefillsRowsThatLeft();
    void wordAddressesMapToCells_data();
    void wordAddressesMapToCells();
    void cellsBeyondTheGridAreIgnored();
    void viewEditsWordCellsUnlessReadOnly();
    void typedWordsAreKeptAsHexWordTexts_data();
    void typedWordsAreKeptAsHexWordTexts();
    void cellEditorTakesUpToFourHexDigits();
    void viewsLearnOfGenerateGridOnce();
    void hexToWord_data();
    void hexToWord();
    void hexWordTextRoundTripsEveryWord();
};

void FlashGridTest::generateGridOnFreshGrid_data()
{
    // The words up to lastAddress fill (lastAddress + 1) / 16 complete rows, and each of these is
    // labelled. The grid has one more row for the header and keeps at least one data row, labelled
    // or not. For 0x1FF, 0x200 / 16 = 32 labelled rows, 33 in all.
    QTest::addColumn<qint32>("lastAddress");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("labelledRows");
    QTest::addColumn<QString>("lastLabel");

    QTest::newRow("AT90S1200 0x1FF") << qint32(0x1FF) << 33 << 32 << "01F0";
    QTest::newRow("ATmega103 0xFFFF") << qint32(0xFFFF) << 4097 << 4096 << "FFF0";
    // Below 15 no row is complete, so row 1 stays but is left blank.
    QTest::newRow("no chip 0") << qint32(0) << 2 << 0 << "";
    QTest::newRow("file open 2") << qint32(2) << 2 << 0 << "";
    // -1 is sized like 0.
    QTest::newRow("below zero") << qint32(-1) << 2 << 0 << "";
    QTest::newRow("14") << qint32(14) << 2 << 0 << "";
    QTest::newRow("15 fills row 1") << qint32(15) << 2 << 1 << "0000";
    QTest::newRow("16") << qint32(16) << 2 << 1 << "0000";
    QTest::newRow("17") << qint32(17) << 2 << 1 << "0000";
    // 21 words fill only row 1; words 16 to 20 make no complete row and get none.
    QTest::newRow("20 no row for words 16-20") << qint32(20) << 2 << 1 << "0000";
    // 32 words fill rows 1 and 2, so the last label is 0010.
    QTest::newRow("31") << qint32(31) << 3 << 2 << "0010";
}

void FlashGridTest::generateGridOnFreshGrid()
{
    QFETCH(qint32, lastAddress);
    QFETCH(int, rows);
    QFETCH(int, labelledRows);
    QFETCH(QString, lastLabel);

    FlashGrid grid;
    grid.generateGrid(lastAddress);

    QCOMPARE(grid.gridRowCount(), rows);
    // The corner cell above the labels stays empty.
    QCOMPARE(grid.cell(0, 0), QString());
    QStringList header;
    for (int column = 1; column <= 16; ++column)
        header << grid.cell(column, 0);
    // Header cells name a word's column offset in two hex digits.
    QCOMPARE(header, QStringList({"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "0A", "0B", "0C", "0D",
                                  "0E", "0F"}));
    for (int row = 1; row <= labelledRows; ++row)
        QVERIFY2(rowIsFresh(grid, row), qPrintable(QStringLiteral("row %1").arg(row)));
    // With no labelled row, the single data row is blank in its label and in all its word cells.
    if (labelledRows == 0) {
        for (int column = 0; column <= 16; ++column)
            QCOMPARE(grid.cell(column, 1), QString());
    }
    // The last row's label; when no row is labelled it is empty, matching the blank row 1.
    QCOMPARE(grid.cell(0, rows - 1), lastLabel);
}

void FlashGridTest::generateGridKeepsRowItDoesNotReach()
{
    FlashGrid grid;
    grid.generateGrid(0x1FF);
    grid.setWordText(3, QStringLiteral("1234"));
    grid.setWordText(0x20, QStringLiteral("5678"));

    // No data row is complete for lastAddress 2, so row 1 is kept as it was rather than refilled.
    // The edit of word 3 survives while the rows after it go.
    grid.generateGrid(2);

    QCOMPARE(grid.gridRowCount(), 2);
    QCOMPARE(grid.cell(0, 1), QStringLiteral("0000"));
    QCOMPARE(grid.wordText(3), QStringLiteral("1234"));
    for (int address = 0; address < 16; ++address) {
        if (address != 3)
            QCOMPARE(grid.wordText(address), QStringLiteral("FFFF"));
    }
    // Word texts outside the grid read as an empty string.
    QCOMPARE(grid.wordText(0x20), QString());  // its row left the grid
}

void FlashGridTest::generateGridReplacesEverythingItReaches()
{
    FlashGrid grid;
    grid.generateGrid(0x3FF);
    // setWordText takes any text, even "edit", without the checks setData makes.
    for (int address = 0; address < 0x400; address += 7)
        grid.setWordText(address, QStringLiteral("edit"));
    grid.setCell(0, 5, QStringLiteral("label"));

    // Regenerating at the same size refills every row it labels, word cells and labels alike, so
    // neither the edited words nor the changed label of row 5 remain.
    grid.generateGrid(0x3FF);

    QCOMPARE(grid.gridRowCount(), 65);
    for (int row = 1; row < 65; ++row)
        QVERIFY2(rowIsFresh(grid, row), qPrintable(QStringLiteral("row %1").arg(row)));
}

void FlashGridTest::enlargingRefillsRowsThatLeft()
{
    FlashGrid grid;
    grid.generateGrid(0xFFF);
    grid.setWordText(0x0FFF, QStringLiteral("AAAA"));
    grid.setWordText(0x0200, QStringLiteral("BBBB"));
    // Shrinking to 0x1FF drops rows 33 to 256, which held both edits; row 33 starts at 0x200.
    grid.generateGrid(0x1FF);
    QCOMPARE(grid.gridRowCount(), 33);

    grid.generateGrid(0xFFF);

    QCOMPARE(grid.gridRowCount(), 257);
    for (int row = 33; row <= 256; ++row)
        QVERIFY2(rowIsFresh(grid, row), qPrintable(QStringLiteral("row %1").arg(row)));
}

void FlashGridTest::wordAddressesMapToCells_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("label");

    // A word's cell is column address % 16 + 1 and row address / 16 + 1. Both are one past the
    // model index because of the label column and the header row.
    QTest::newRow("first word") << 0 << 1 << 1 << "0000";
    QTest::newRow("end of first row") << 0x0F << 16 << 1 << "0000";
    // 0x1A7 / 16 = 0x1A = 26, so row 27; 0x1A7 % 16 = 7, so column 8. The row's label is its first
    // address, 01A0.
    QTest::newRow("0x01A7") << 0x01A7 << 8 << 27 << "01A0";
    QTest::newRow("last word") << 0xFFFF << 16 << 4096 << "FFF0";
}

void FlashGridTest::wordAddressesMapToCells()
{
    QFETCH(int, address);
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(QString, label);

    FlashGrid grid;
    grid.generateGrid(0xFFFF);
    grid.setWordText(address, QStringLiteral("1A2B"));
    QCOMPARE(grid.cell(column, row), QStringLiteral("1A2B"));
    QCOMPARE(grid.wordText(address), QStringLiteral("1A2B"));
    QCOMPARE(grid.cell(0, row), label);
}

void FlashGridTest::cellsBeyondTheGridAreIgnored()
{
    FlashGrid grid;
    grid.generateGrid(0x1FF);
    // 0x300 is past the 0x1FF grid, so the write is dropped.
    grid.setWordText(0x300, QStringLiteral("1234"));
    QCOMPARE(grid.wordText(0x300), QString());

    grid.generateGrid(0x3FF);
    // After enlarging, the new row reads FFFF, so the dropped write left nothing behind.
    QCOMPARE(grid.wordText(0x300), QStringLiteral("FFFF"));
}

void FlashGridTest::viewEditsWordCellsUnlessReadOnly()
{
    FlashGrid grid;
    grid.generateGrid(0x1FF);
    // The model counts only data rows and word columns; labels come through headerData instead of
    // cells.
    QCOMPARE(grid.rowCount(), 32);
    QCOMPARE(grid.columnCount(), 16);
    QCOMPARE(grid.headerData(0x0A, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("0A"));
    QCOMPARE(grid.headerData(31, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("01F0"));

    // Model index (row 1, column 2) is word 0x12.
    const QModelIndex word12 = grid.index(1, 2);
    QVERIFY(grid.flags(word12) & Qt::ItemIsEditable);
    // Lower-case digits typed are kept upper case.
    QVERIFY(grid.setData(word12, QStringLiteral("c00d"), Qt::EditRole));
    QCOMPARE(grid.wordText(0x12), QStringLiteral("C00D"));

    grid.setReadOnly(true);
    QVERIFY(!(grid.flags(word12) & Qt::ItemIsEditable));
    // Read-only both removes the editable flag and makes setData refuse, so the word is unchanged.
    QVERIFY(!grid.setData(word12, QStringLiteral("0000"), Qt::EditRole));
    QCOMPARE(grid.wordText(0x12), QStringLiteral("C00D"));
}

void FlashGridTest::typedWordsAreKeptAsHexWordTexts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("kept");
    // Accepted text is kept as four upper-case digits, trimmed of blanks and padded with zeros in
    // front. An emptied cell is kept empty, and any refused text leaves the earlier 1234.
    QTest::newRow("four digits") << "E5CF" << true << "E5CF";
    QTest::newRow("lower case") << "e5cf" << true << "E5CF";
    QTest::newRow("fewer digits") << "ff" << true << "00FF";
    QTest::newRow("blanks around") << " 1 " << true << "0001";
    QTest::newRow("emptied") << "" << true << "";
    QTest::newRow("not hexadecimal") << "hello" << false << "1234";
    QTest::newRow("five digits") << "12345" << false << "1234";
    QTest::newRow("a sign") << "-1" << false << "1234";
}

void FlashGridTest::typedWordsAreKeptAsHexWordTexts()
{
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    QFETCH(QString, kept);
    FlashGrid grid;
    grid.generateGrid(0x1F);
    grid.setWordText(0x12, QStringLiteral("1234"));

    QCOMPARE(grid.setData(grid.index(1, 2), typed, Qt::EditRole), taken);
    QCOMPARE(grid.wordText(0x12), kept);
}

void FlashGridTest::cellEditorTakesUpToFourHexDigits()
{
    FlashGrid grid;
    grid.generateGrid(0x1F);
    QTableView view;
    GridCellDelegate delegate;
    view.setModel(&grid);
    view.setItemDelegate(&delegate);
    // The editor is parented to the viewport, as a view would create it.
    std::unique_ptr<QWidget> editor(delegate.createEditor(view.viewport(), QStyleOptionViewItem(), grid.index(0, 0)));
    auto *field = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(field);

    // Characters that are not hex digits are not taken, and nothing is taken after four digits.
    // Here x, g and - are dropped, 1, 2, a and 3 are kept, and B4c is refused; case stays as
    // typed.
    QTest::keyClicks(field, QStringLiteral("x1g2-a3B4c"));
    QCOMPARE(field->text(), QStringLiteral("12a3"));
    delegate.setModelData(field, &grid, grid.index(0, 0));
    // Writing the editor's text back goes through setData, which makes it upper case.
    QCOMPARE(grid.wordText(0), QStringLiteral("12A3"));
}

void FlashGridTest::viewsLearnOfGenerateGridOnce()
{
    FlashGrid grid;
    grid.generateGrid(0x1FF);
    // Flushing first clears what the first generateGrid queued, so the spies see only the second
    // one.
    grid.flushChanges();
    grid.setWordText(0x55, QStringLiteral("1234"));
    QSignalSpy cells(&grid, &QAbstractItemModel::dataChanged);
    QSignalSpy headers(&grid, &QAbstractItemModel::headerDataChanged);
    QSignalSpy resets(&grid, &QAbstractItemModel::modelReset);

    // Changes are held until flushChanges, so nothing is emitted while generateGrid runs.
    grid.generateGrid(0x1FF);  // same size: no reset, every cell and label changed
    QCOMPARE(cells.count(), 0);
    grid.flushChanges();

    QCOMPARE(resets.count(), 0);
    // One dataChanged spans every word cell, from model index (0, 0) to (31, 15), and the headers
    // are reported in two notifications.
    QCOMPARE(cells.count(), 1);
    QCOMPARE(cells.at(0).at(0).toModelIndex(), grid.index(0, 0));
    QCOMPARE(cells.at(0).at(1).toModelIndex(), grid.index(31, 15));
    QCOMPARE(headers.count(), 2);

    grid.generateGrid(0x3FF);  // another size: views start afresh
    // A change of size resets the model at once, without waiting for flushChanges.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(grid.rowCount(), 64);
}

void FlashGridTest::hexToWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("word");

    // Empty text gives 0.
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("FFFF") << QStringLiteral("FFFF") << 0xFFFF;
    QTest::newRow("ffff") << QStringLiteral("ffff") << 0xFFFF;
    QTest::newRow("00a5") << QStringLiteral("00a5") << 0xA5;
    QTest::newRow("A5") << QStringLiteral("A5") << 0xA5;
    QTest::newRow("a5") << QStringLiteral("a5") << 0xA5;
    QTest::newRow("one digit") << QStringLiteral("7") << 7;
    // Only the last four characters count: "12345" reads as 2345 and "010000" as 0000.
    QTest::newRow("12345 last four count") << QStringLiteral("12345") << 0x2345;
    QTest::newRow("0FFFF") << QStringLiteral("0FFFF") << 0xFFFF;
    QTest::newRow("file address 00001F") << QStringLiteral("00001F") << 0x1F;
    QTest::newRow("file address 010000") << QStringLiteral("010000") << 0;
    QTest::newRow("mixed case") << QStringLiteral("aBcD") << 0xABCD;
    // Characters that are not hexadecimal digits count 0 in their place.
    QTest::newRow("blank inside") << QStringLiteral("12 4") << 0x1204;
    QTest::newRow("leading blanks") << QStringLiteral("  A5") << 0xA5;
    // The line feed counts as a 0 digit in the last place. Of "940C\n" the last four characters
    // are 4, 0, C and the line feed, which give 0x40C0.
    QTest::newRow("trailing line feed") << QStringLiteral("940C\n") << 0x40C0;
    // The sign counts 0, so "-1" gives 0x01.
    QTest::newRow("sign") << QStringLiteral("-1") << 0x01;
    QTest::newRow("letters beyond F") << QStringLiteral("GHIJ") << 0;
    QTest::newRow("G between digits") << QStringLiteral("1G2F") << 0x102F;
    // The two non-Latin characters count 0, so 1, 0, 2, 0 give 0x1020.
    QTest::newRow("non-Latin") << QStringLiteral("1\u00C42\u4E00") << 0x1020;
    // Of the text only "BEEF", the last four characters, counts.
    QTest::newRow("long text") << QStringLiteral("the word is BEEF") << 0xBEEF;
}

void FlashGridTest::hexToWord()
{
    QFETCH(QString, text);
    QFETCH(qint32, word);
    QCOMPARE(HexToWord(text), word);
}

void FlashGridTest::hexWordTextRoundTripsEveryWord()
{
    QCOMPARE(hexWordText(0x00A5), QStringLiteral("00A5"));
    QCOMPARE(hexWordText(0xFFFF), QStringLiteral("FFFF"));
    QCOMPARE(hexWordText(0x0000), QStringLiteral("0000"));
    QCOMPARE(hexWordText(0xBEEF), QStringLiteral("BEEF"));
    // Checks all 65536 words: each text must be four upper-case characters that HexToWord reads
    // back as the same word.
    for (int word = 0; word <= 0xFFFF; ++word) {
        const QString text = hexWordText(quint16(word));
        if (text.size() != 4 || text != text.toUpper() || HexToWord(text) != word)
            QFAIL(qPrintable(QStringLiteral("word %1 gives '%2'").arg(word).arg(text)));
    }
}

QTEST_MAIN(FlashGridTest)
#include "test_flashgrid.moc"
