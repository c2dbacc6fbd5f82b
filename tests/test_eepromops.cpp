// The EEPROM operations and the chip table's EEPROM rows, against the
// simulated chips.

#include "buffer/eepromimage.h"
#include "core/lines.h"
#include "link/chipid.h"
#include "link/chiptable.h"
#include "link/eepromops.h"
#include "link/simulatedchips.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"
#include "support/instructiontap.h"
#include "support/lineops.h"

#include <QtTest>

namespace {

// A progress sink that counts and stops after a number of bytes.
class CountingProgress : public MemoryProgress {
public:
    void started(MemoryOperation, qint32 count) override { total = count; }
    void wordDone(const ProgressStep &step) override { last = step; }
    void verifyOk() override { ok = true; }
    bool stopRequested() const override { return stopAfter >= 0 && last.done >= stopAfter; }

    qint32 total = -1;
    ProgressStep last;
    bool ok = false;
    int stopAfter = -1;
};

EepromImage patternImage(qint32 size)
{
    EepromImage image;
    for (qint32 address = 0; address < size; ++address)
        image.setByte(address, quint8(address * 7 + 3));
    return image;
}

}  // namespace

class EepromOpsTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        resetSimulatedChips();
        useChipTableForSimulatedChips();
    }
    void everyChipHasItsEeprom_data();
    void everyChipHasItsEeprom();
    void instructionsAsTheDatasheetsGiveThem();
    void writeReadAndVerifyEveryChip_data();
    void writeReadAndVerifyEveryChip();
    void bytesNotGivenAreLeftAlone();
    void pollingEndsTheWaitWhenTheByteIsIn();
    void unpollableValuesWaitTheWriteTime_data();
    void unpollableValuesWaitTheWriteTime();
    void differencesAreListed();
    void aStopEndsAtTheNextByte();
    void aGoneAdapterEndsTheOperation();
    void bytesBeyondTheMemoryAreFound();
};

void EepromOpsTest::everyChipHasItsEeprom_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("p1");
    QTest::addColumn<int>("p2");
    QTest::addColumn<QString>("erased");

    const QString erased = QStringLiteral("flash and EEPROM");
    QTest::newRow("AT90S1200") << "AT90S1200" << 64 << 0x00 << 0xFF << erased;
    QTest::newRow("AT90S2313") << "AT90S2313" << 128 << 0x80 << 0x7F << erased;
    QTest::newRow("AT90S2333") << "AT90S2333" << 128 << 0x00 << 0xFF << erased;
    QTest::newRow("AT90S4433") << "AT90S4433" << 256 << 0x00 << 0xFF << erased;
    QTest::newRow("AT90S8515") << "AT90S8515" << 512 << 0x80 << 0x7F << erased;
    QTest::newRow("AT90S8535") << "AT90S8535" << 512 << 0x00 << 0xFF << erased;
    QTest::newRow("ATmega103") << "ATmega103" << 4096 << 0x80 << 0x7F
                               << "flash and EEPROM (unless EESAVE is programmed)";
}

void EepromOpsTest::everyChipHasItsEeprom()
{
    QFETCH(QString, chip);
    QFETCH(int, bytes);
    QFETCH(int, p1);
    QFETCH(int, p2);
    QFETCH(QString, erased);
    const std::unique_ptr<Lines> port = openSimulatedPort(chip);
    const ChipIdentity found = AVR_CHIP(*port);
    QCOMPARE(found.name.compare(chip, Qt::CaseInsensitive), 0);
    QCOMPARE(found.eeprom.size, bytes);
    QVERIFY(!found.eeprom.wordUnits);
    QCOMPARE(found.eeprom.readInstruction, quint8(0xA0));
    QCOMPARE(found.eeprom.writeInstruction, quint8(0xC0));
    QCOMPARE(found.eeprom.writeWaitMs, 9);
    QVERIFY(!found.eeprom.pollable(quint8(p1)));
    QVERIFY(!found.eeprom.pollable(quint8(p2)));
    QVERIFY(found.eeprom.pollable(0x5A));
    QCOMPARE(erasedMemories(found).text, erased);
}

void EepromOpsTest::instructionsAsTheDatasheetsGiveThem()
{
    // AT90S8515 datasheet, serial programming instruction set: Write EEPROM
    // Memory 1100 0000 xxxx xxxa bbbb bbbb iiii iiii, Read EEPROM Memory
    // 1010 0000 xxxx xxxa bbbb bbbb oooo oooo. The last byte, 0x1FF.
    InstructionTap tap(openSimulatedPort(QStringLiteral("AT90S8515")));
    const MemoryDescription eeprom = chipForSignature(0x93, 0x01).eeprom;
    EepromImage image;
    image.setByte(0x1FF, 0x5A);
    CountingProgress progress;
    AVR_WRITE_EEPROM(tap, eeprom, image, progress);
    QVERIFY(tap.instructions.value(1).startsWith(QStringLiteral("A0 01 FF ")));  // what it holds
    QCOMPARE(tap.instructions.value(2), QStringLiteral("C0 01 FF 5A"));
    QVERIFY(tap.instructions.value(3).startsWith(QStringLiteral("A0 01 FF ")));  // the poll
    QCOMPARE(simulatedChip(QStringLiteral("AT90S8515"))->eeprom().at(0x1FF), quint8(0x5A));
}

void EepromOpsTest::writeReadAndVerifyEveryChip_data()
{
    QTest::addColumn<QString>("chip");
    for (const char *chip : {"AT90S1200", "AT90S2313", "AT90S2333", "AT90S4433", "AT90S8515", "AT90S8535", "ATmega103"})
        QTest::newRow(chip) << QString::fromLatin1(chip);
}

void EepromOpsTest::writeReadAndVerifyEveryChip()
{
    QFETCH(QString, chip);
    FakeTicks ticks;
    const std::unique_ptr<Lines> port = openSimulatedPort(chip);
    const MemoryDescription eeprom = AVR_CHIP(*port).eeprom;
    const EepromImage written = patternImage(eeprom.size);
    CountingProgress progress;
    AVR_WRITE_EEPROM(*port, eeprom, written, progress);
    QCOMPARE(progress.total, eeprom.size);
    QCOMPARE(progress.last.done, eeprom.size);
    EepromImage read;
    AVR_READ_EEPROM(*port, eeprom, read, progress);
    QCOMPARE(read, written);
    QVERIFY(AVR_VERIFY_EEPROM(*port, eeprom, written, progress).isEmpty());
    QVERIFY(progress.ok);
}

void EepromOpsTest::bytesNotGivenAreLeftAlone()
{
    const std::unique_ptr<Lines> port = openSimulatedPort(QStringLiteral("AT90S2313"));
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    std::fill(chip.eeprom().begin(), chip.eeprom().end(), quint8(0x33));
    const MemoryDescription eeprom = AVR_CHIP(*port).eeprom;
    EepromImage image;
    image.setByte(5, 0x00);
    image.setByte(6, 0xFF);
    CountingProgress progress;
    AVR_WRITE_EEPROM(*port, eeprom, image, progress);
    QCOMPARE(progress.total, 2);
    QCOMPARE(chip.counters.eepromWrites, quint64(2));
    std::vector<quint8> expected(128, 0x33);
    expected[5] = 0x00;
    expected[6] = 0xFF;
    QCOMPARE(chip.eeprom(), expected);
    // The verify compares the given bytes only.
    QVERIFY(AVR_VERIFY_EEPROM(*port, eeprom, image, progress).isEmpty());
    QCOMPARE(progress.total, 2);
    // Bytes the chip holds already are not written again.
    AVR_WRITE_EEPROM(*port, eeprom, image, progress);
    QCOMPARE(chip.counters.eepromWrites, quint64(2));
    QCOMPARE(progress.last.done, 2);
}

void EepromOpsTest::pollingEndsTheWaitWhenTheByteIsIn()
{
    // A chip at 5 V is done well before the datasheet's longest time: the
    // reading back ends the wait then, not the 9 ms.
    FakeTicks ticks(0, 0);
    const std::unique_ptr<Lines> port = openSimulatedPort(QStringLiteral("AT90S2313"));
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    chip.setEepromWriteBusyTime(2);
    const MemoryDescription eeprom = AVR_CHIP(*port).eeprom;
    EepromImage image;
    image.setByte(0, 0x12);
    ticks.step = 1;
    const quint32 before = ticks.now;
    CountingProgress progress;
    AVR_WRITE_EEPROM(*port, eeprom, image, progress);
    QCOMPARE(chip.eeprom().at(0), quint8(0x12));
    QVERIFY2(ticks.now - before < 9, qPrintable(QString::number(ticks.now - before)));
    QVERIFY(chip.counters.eepromReads >= 1);
}

void EepromOpsTest::unpollableValuesWaitTheWriteTime_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("value");
    QTest::newRow("AT90S2313, P1") << "AT90S2313" << 0x80;
    QTest::newRow("AT90S2313, P2") << "AT90S2313" << 0x7F;
    QTest::newRow("AT90S1200, P1") << "AT90S1200" << 0x00;
    QTest::newRow("AT90S1200, P2") << "AT90S1200" << 0xFF;
}

void EepromOpsTest::unpollableValuesWaitTheWriteTime()
{
    QFETCH(QString, chip);
    QFETCH(int, value);
    FakeTicks ticks(0, 0);
    const std::unique_ptr<Lines> port = openSimulatedPort(chip);
    SimChip &simulated = *simulatedChip(chip);
    simulated.setEepromWriteBusyTime(2);
    std::fill(simulated.eeprom().begin(), simulated.eeprom().end(), quint8(0x55));
    const MemoryDescription eeprom = AVR_CHIP(*port).eeprom;
    EepromImage image;
    image.setByte(1, quint8(value));
    image.setByte(2, quint8(value));
    ticks.step = 1;
    const quint32 before = ticks.now;
    const quint64 readsBefore = simulated.counters.eepromReads;
    CountingProgress progress;
    AVR_WRITE_EEPROM(*port, eeprom, image, progress);
    QCOMPARE(simulated.eeprom().at(1), quint8(value));
    QCOMPARE(simulated.eeprom().at(2), quint8(value));
    QVERIFY(ticks.now - before >= 2 * 9);
    // Each byte is read once before it is written, and not read back: that
    // would tell nothing.
    QCOMPARE(simulated.counters.eepromReads, readsBefore + 2);
}

void EepromOpsTest::differencesAreListed()
{
    const std::unique_ptr<Lines> port = openSimulatedPort(QStringLiteral("AT90S1200"));
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S1200"));
    chip.eeprom().assign(64, 0xFF);
    chip.eeprom()[0x3F] = 0x01;
    const MemoryDescription eeprom = AVR_CHIP(*port).eeprom;
    EepromImage image;
    image.setByte(0, 0xFF);
    image.setByte(0x10, 0xA5);
    image.setByte(0x3F, 0x02);
    CountingProgress progress;
    QCOMPARE(AVR_VERIFY_EEPROM(*port, eeprom, image, progress),
             (QStringList{QStringLiteral("0010;FF;A5"), QStringLiteral("003F;01;02")}));
    QVERIFY(!progress.ok);
}

void EepromOpsTest::aStopEndsAtTheNextByte()
{
    const std::unique_ptr<Lines> port = openSimulatedPort(QStringLiteral("AT90S2313"));
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    chip.setEepromWriteBusyTime(0);
    const MemoryDescription eeprom = AVR_CHIP(*port).eeprom;
    CountingProgress progress;
    progress.stopAfter = 3;
    AVR_WRITE_EEPROM(*port, eeprom, patternImage(128), progress);
    QCOMPARE(chip.counters.eepromWrites, quint64(3));
    QVERIFY(!chip.inProgrammingMode());  // RESET released as at the end
    EepromImage read;
    AVR_READ_EEPROM(*port, eeprom, read, progress);
    QCOMPARE(read.count(), 3);
    QVERIFY(AVR_VERIFY_EEPROM(*port, eeprom, patternImage(128), progress).size() <= 3);
    QVERIFY(!progress.ok);  // a verify cut short has no result
}

void EepromOpsTest::aGoneAdapterEndsTheOperation()
{
    const std::unique_ptr<Lines> port = openSimulatedPort(QStringLiteral("AT90S2313"));
    simulatedChip(QStringLiteral("AT90S2313"))->setEepromWriteBusyTime(0);
    const MemoryDescription eeprom = AVR_CHIP(*port).eeprom;
    CountingProgress progress;
    AVR_WRITE_EEPROM(*port, eeprom, patternImage(128), progress);
    // The read's tenth byte goes over the gone device: the bytes before it
    // are the chip's, it and the rest are not.
    pullSimulatedAdapter(*port, OpsPerReset + OpsPerInstruction + 9 * OpsPerInstruction + 50);
    EepromImage read;
    QVERIFY_THROWS_EXCEPTION(LinesLost, AVR_READ_EEPROM(*port, eeprom, read, progress));
    QCOMPARE(read.count(), 9);
    QCOMPARE(read.byte(8), patternImage(128).byte(8));
    QCOMPARE(progress.last.done, 9);
}

void EepromOpsTest::bytesBeyondTheMemoryAreFound()
{
    const MemoryDescription eeprom = chipForSignature(0x90, 0x01).eeprom;
    EepromImage image;
    image.setByte(63, 1);
    QCOMPARE(firstByteBeyond(eeprom, image), -1);
    image.setByte(70, 1);
    image.setByte(65, 1);
    QCOMPARE(firstByteBeyond(eeprom, image), 65);
    QCOMPARE(firstByteBeyond(chipForSignature(0x90, 0x77).eeprom, image), 63);  // no EEPROM known
}

QTEST_MAIN(EepromOpsTest)
#include "test_eepromops.moc"
