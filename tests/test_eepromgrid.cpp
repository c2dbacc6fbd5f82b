// The EEPROM buffer grid: rows for the EEPROM's size, bytes as two hex
// digits, the text column, and edits that give, take back or are refused.

#include "buffer/eepromgrid.h"
#include "buffer/eepromimage.h"

#include <QSignalSpy>
#include <QtTest>

class EepromGridTest : public QObject {
    Q_OBJECT
private slots:
    void sizeGivesRowsAndLabels_data();
    void sizeGivesRowsAndLabels();
    void editsTakeOneOrTwoHexDigits_data();
    void editsTakeOneOrTwoHexDigits();
    void readOnlyGridTakesNoEdit();
    void textColumnShowsTheRowAsCharacters();
    void setImageTakesTheBytesWithinTheSize();
    void setSizeStartsAfresh();
    void viewsLearnOfChangesOnce();
};

void EepromGridTest::sizeGivesRowsAndLabels_data()
{
    QTest::addColumn<qint32>("size");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("lastLabel");
    QTest::addColumn<int>("lastRowBytes");

    QTest::newRow("no EEPROM") << qint32(0) << 0 << "" << 0;
    QTest::newRow("64 bytes") << qint32(64) << 4 << "0030" << 16;
    QTest::newRow("4 KB") << qint32(4096) << 256 << "0FF0" << 16;
    QTest::newRow("40 bytes: the last row cut short") << qint32(40) << 3 << "0020" << 8;
    QTest::newRow("1 byte") << qint32(1) << 1 << "0000" << 1;
}

void EepromGridTest::sizeGivesRowsAndLabels()
{
    QFETCH(qint32, size);
    QFETCH(int, rows);
    QFETCH(QString, lastLabel);
    QFETCH(int, lastRowBytes);
    EepromGrid grid;

    grid.setSize(size);

    QCOMPARE(grid.size(), size);
    QCOMPARE(grid.rowCount(), rows);
    QCOMPARE(grid.columnCount(), 17);
    QCOMPARE(grid.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("00"));
    QCOMPARE(grid.headerData(15, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("0F"));
    QCOMPARE(grid.headerData(EepromGrid::TextColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("text"));
    if (rows == 0)
        return;
    QCOMPARE(grid.headerData(rows - 1, Qt::Vertical, Qt::DisplayRole).toString(), lastLabel);
    for (int column = 0; column < EepromGrid::BytesPerRow; ++column) {
        const QModelIndex cell = grid.index(rows - 1, column);
        const bool inside = column < lastRowBytes;
        QCOMPARE(bool(grid.flags(cell) & Qt::ItemIsEditable), inside);
        QCOMPARE(grid.setData(cell, QStringLiteral("12"), Qt::EditRole), inside);
        QCOMPARE(grid.data(cell, Qt::DisplayRole).isValid(), inside);
    }
    QCOMPARE(grid.image().end(), size);
}

void EepromGridTest::editsTakeOneOrTwoHexDigits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("shown");

    QTest::newRow("two digits") << "A5" << true << "A5";
    QTest::newRow("lower case") << "a5" << true << "A5";
    QTest::newRow("one digit") << "7" << true << "07";
    QTest::newRow("blanks around") << " f\t" << true << "0F";
    QTest::newRow("emptied") << "" << true << "";
    QTest::newRow("blanks only") << "  " << true << "";
    QTest::newRow("three digits") << "0FF" << false << "12";
    QTest::newRow("not hexadecimal") << "g" << false << "12";
    QTest::newRow("a sign") << "-1" << false << "12";
    QTest::newRow("a blank between digits") << "1 2" << false << "12";
}

void EepromGridTest::editsTakeOneOrTwoHexDigits()
{
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    QFETCH(QString, shown);
    EepromGrid grid;
    grid.setSize(64);
    grid.setByte(0x13, 0x12);
    const QModelIndex cell = grid.index(1, 3);

    QCOMPARE(grid.setData(cell, typed, Qt::EditRole), taken);

    QCOMPARE(grid.data(cell, Qt::DisplayRole).toString(), shown);
    QCOMPARE(grid.image().hasByte(0x13), !shown.isEmpty());
    QCOMPARE(grid.image().count(), shown.isEmpty() ? 0 : 1);
}

void EepromGridTest::readOnlyGridTakesNoEdit()
{
    EepromGrid grid;
    grid.setSize(64);
    grid.setByte(0, 0x12);
    const QModelIndex cell = grid.index(0, 0);
    const QModelIndex text = grid.index(0, EepromGrid::TextColumn);
    QVERIFY(!(grid.flags(text) & Qt::ItemIsEditable));
    QVERIFY(!grid.setData(text, QStringLiteral("34"), Qt::EditRole));

    grid.setReadOnly(true);

    QVERIFY(!(grid.flags(cell) & Qt::ItemIsEditable));
    QVERIFY(!grid.setData(cell, QStringLiteral("34"), Qt::EditRole));
    QVERIFY(!grid.setData(cell, QString(), Qt::EditRole));
    QCOMPARE(grid.image().byte(0), quint8(0x12));
}

void EepromGridTest::textColumnShowsTheRowAsCharacters()
{
    EepromGrid grid;
    grid.setSize(20);
    const char bytes[] = {'A', 'z', '\0', 0x7F, ' ', '~'};
    for (int address = 0; address < 6; ++address)
        grid.setByte(address, quint8(bytes[address]));
    grid.setByte(7, 0xFF);  // byte 6 not given
    grid.setByte(16, '1');
    const auto textOf = [&grid](int row) {
        return grid.data(grid.index(row, EepromGrid::TextColumn), Qt::DisplayRole).toString();
    };
    QCOMPARE(textOf(0), QStringLiteral("Az.. ~ .        "));
    QCOMPARE(textOf(1), QStringLiteral("1   "));  // the row the size cuts short

    // An edit shows in the text column at once.
    QSignalSpy changes(&grid, &QAbstractItemModel::dataChanged);
    QVERIFY(grid.setData(grid.index(0, 6), QStringLiteral("21"), Qt::EditRole));
    QCOMPARE(textOf(0), QStringLiteral("Az.. ~!.        "));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(1).toModelIndex(), grid.index(0, EepromGrid::TextColumn));
}

void EepromGridTest::setImageTakesTheBytesWithinTheSize()
{
    EepromGrid grid;
    grid.setSize(40);
    grid.setByte(5, 0x55);
    EepromImage image;
    image.setByte(0, 0x10);
    image.setByte(39, 0x39);
    image.setByte(40, 0x40);
    image.setByte(0x1000, 0x99);

    grid.setImage(image);

    EepromImage within;
    within.setByte(0, 0x10);
    within.setByte(39, 0x39);
    QVERIFY(grid.image() == within);
    QCOMPARE(grid.data(grid.index(0, 5), Qt::DisplayRole).toString(), QString());
    QCOMPARE(grid.data(grid.index(2, 7), Qt::DisplayRole).toString(), QStringLiteral("39"));
}

void EepromGridTest::setSizeStartsAfresh()
{
    EepromGrid grid;
    grid.setSize(64);
    grid.setByte(3, 0x33);
    QSignalSpy resets(&grid, &QAbstractItemModel::modelReset);

    grid.setSize(64);

    QCOMPARE(resets.count(), 1);
    QVERIFY(grid.image().isEmpty());
    grid.setByte(64, 0x40);  // beyond the size: no effect
    QVERIFY(grid.image().isEmpty());
}

void EepromGridTest::viewsLearnOfChangesOnce()
{
    EepromGrid grid;
    grid.setSize(4096);
    QSignalSpy changes(&grid, &QAbstractItemModel::dataChanged);

    grid.setByte(0x123, 1);
    grid.setByte(0x045, 2);
    grid.setByte(0x0F0, 3);
    QCOMPARE(changes.count(), 0);
    grid.flushChanges();

    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toModelIndex(), grid.index(0x04, 0));
    QCOMPARE(changes.at(0).at(1).toModelIndex(), grid.index(0x12, EepromGrid::TextColumn));
    grid.flushChanges();
    QCOMPARE(changes.count(), 1);
}

QTEST_MAIN(EepromGridTest)
#include "test_eepromgrid.moc"
