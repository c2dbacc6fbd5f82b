// Every chip of the chip table, run against the simulated chip built from
// its row through the program's operations against that simulated chip:
// identified, erased, its flash and EEPROM written, read and verified, its
// fuse bytes and lock bits written and read back. A new row is a new case.
// The rows' numbers are checked against the datasheets elsewhere: here the
// operations and the rows must agree.

#include "buffer/eepromimage.h"
#include "buffer/flashgrid.h"
#include "buffer/hexword.h"
#include "core/lines.h"
#include "link/chipid.h"
#include "link/chiptable.h"
#include "link/configbits.h"
#include "link/eepromops.h"
#include "link/flashops.h"
#include "link/simulatedchips.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"
#include "support/instructiontap.h"

#include <QtTest>

#include <optional>

namespace {

class QuietProgress : public MemoryProgress {
public:
    void started(MemoryOperation, qint32) override {}
    void wordDone(const ProgressStep &) override {}
};

// Words in the first two pages and the last one (16 words each where the
// chip writes byte by byte): page edges, and the highest word address the
// chip has.
void fillPattern(FlashGrid &grid, const ChipDescription &chip)
{
    grid.generateGrid(chip.flashWords - 1);
    const qint32 span = chip.pageWords > 0 ? chip.pageWords : 16;
    for (qint32 address = 0; address < chip.flashWords; ++address) {
        const bool patterned = address < 2 * span || address >= chip.flashWords - span;
        grid.setWordText(address, hexWordText(patterned ? quint16(address * 0x0101 ^ 0x5A3C) : quint16(0xFFFF)));
    }
}

// A write of every word, as the chip is programmed.
FlashWriteSettings everyWordOf(const ChipDescription &chip)
{
    return {.maxBlankRun = 0,
            .programAll = true,
            .writeWaitMs = 6,
            .pageWords = chip.pageWords,
            .pageWriteWaitMs = chip.pageWriteWaitMs,
            .protocol = chip.protocol};
}

// A value of the fuse byte that differs from the factory one in a bit
// serial programming may write and that shuts nothing out.
std::optional<quint8> harmlessChange(const ConfigByteDescription &fuse)
{
    for (const ConfigBit &bit : fuse.bits) {
        const quint8 value = fuse.factoryValue() ^ quint8(1 << bit.position);
        if (bit.writable && !lockoutOf(fuse, value))
            return value;
    }
    return std::nullopt;
}

}  // namespace

class ChipConformanceTest : public QObject {
    Q_OBJECT
private slots:
    void init() { chips_.emplace(); }
    void cleanup() { chips_.reset(); }
    void everyRowAgainstItsSimulatedChip_data();
    void everyRowAgainstItsSimulatedChip();
    void pagedProtocolChipsAsTheDatasheetPrintsTheirInstructions();
    void aChipOutOfStepIsBroughtInStepBySckPulses();

private:
    std::optional<TableChipsFixture> chips_;
};

void ChipConformanceTest::everyRowAgainstItsSimulatedChip_data()
{
    QTest::addColumn<QString>("name");
    for (const ChipRow &row : chipRows())
        QTest::newRow(qPrintable(row.description.name)) << row.description.name;
}

void ChipConformanceTest::everyRowAgainstItsSimulatedChip()
{
    QFETCH(QString, name);
    std::unique_ptr<Lines> lines = openSimulatedPort(name);
    QVERIFY(lines);
    SimChip &simulated = *simulatedChip(name);

    const ChipIdentity chip = AVR_CHIP(*lines);
    QCOMPARE(chip.name, name);
    QCOMPARE(chip.flashEnd, chip.flashWords - 1);
    QCOMPARE(simulated.flashWords(), chip.flashWords);
    QVERIFY(!chip.unknown);

    // Flash: written in pages, read back word for word.
    AVR_ERASE(*lines, chip.eraseWaitMs, chip.protocol);
    FlashGrid written;
    fillPattern(written, chip);
    QuietProgress progress;
    AVR_WRITE_FLASH(*lines, written, progress, chip.flashEnd, everyWordOf(chip));
    QVERIFY(AVR_VERIFY_FLASH(*lines, written, progress, chip.flashEnd, chip.protocol).isEmpty());
    QCOMPARE(simulated.flash().back(), quint16((chip.flashWords - 1) * 0x0101 ^ 0x5A3C));

    // EEPROM: its first and last bytes.
    EepromImage bytes;
    bytes.setByte(0, 0x12);
    bytes.setByte(chip.eeprom.size - 1, 0x34);
    AVR_WRITE_EEPROM(*lines, chip.eeprom, bytes, progress);
    QVERIFY(AVR_VERIFY_EEPROM(*lines, chip.eeprom, bytes, progress).isEmpty());
    QCOMPARE(simulated.eeprom().back(), quint8(0x34));
    // A page write each where the chip has EEPROM pages: the first and the last.
    QCOMPARE(simulated.counters.eepromPageWrites, quint64(chip.eeprom.pageBytes > 0 ? 2 : 0));

    // Fuses: each byte written with a harmless change and read back (after
    // the next power-up where it takes effect only then).
    for (const ConfigByteDescription &fuse : chip.fuses) {
        QCOMPARE(readConfigByte(*lines, fuse), std::optional<quint8>(fuse.factoryValue()));
        const std::optional<quint8> changed = harmlessChange(fuse);
        QVERIFY2(changed, qPrintable(fuse.name));
        writeConfigByte(*lines, fuse, *changed);
        if (fuse.takesEffectAtPowerUp) {
            QCOMPARE(readConfigByte(*lines, fuse), std::optional<quint8>(fuse.factoryValue()));
            simulated.setFuseBits(simulated.fuseBits());  // the target powered off and on
        }
        QCOMPARE(readConfigByte(*lines, fuse), changed);
    }
    for (const ConfigByteDescription &calibration : chip.calibration)
        QVERIFY(readConfigByte(*lines, calibration).has_value());

    // Lock: mode 2, read back where the chip can report it; the erase
    // clears it.
    const auto lockMode = [&] {
        const std::optional<quint8> read = readConfigByte(*lines, chip.lock);
        return lockModeOf(chip.lock, read.value_or(simulated.lockBits()));
    };
    QCOMPARE(chip.lock.readable(), readConfigByte(*lines, chip.lock).has_value());
    writeConfigByte(*lines, chip.lock, lockValue(chip.lock, 2));
    QCOMPARE(lockMode(), 2);
    AVR_ERASE(*lines, chip.eraseWaitMs, chip.protocol);
    QCOMPARE(lockMode(), 1);
}

// The ATmega328P's Serial Programming Instruction Set, byte by byte as its
// datasheet prints it: a check of the row and the operations that does
// not come from the chip table the simulated chip is built from.
void ChipConformanceTest::pagedProtocolChipsAsTheDatasheetPrintsTheirInstructions()
{
    InstructionTap tap(openSimulatedPort(QStringLiteral("ATmega328P")));
    const ChipDescription chip = chipForSignature(0x95, 0x0F);
    QuietProgress progress;

    // Load Program Memory Page low and high byte (40/48 00 aa dd) for word
    // 0x0040, Write Program Memory Page (4C aa aa 00), Poll RDY/BSY (F0).
    FlashGrid grid;
    grid.generateGrid(0x7F);
    for (qint32 address = 0; address <= 0x7F; ++address)
        grid.setWordText(address, QStringLiteral("FFFF"));
    grid.setWordText(0x40, QStringLiteral("5A3C"));
    AVR_WRITE_FLASH(tap, grid, progress, 0x7F, everyWordOf(chip));
    const QStringList &sent = tap.instructions;
    QCOMPARE(sent.first(), QStringLiteral("AC 53 00 00"));  // Programming Enable
    const qsizetype low = sent.indexOf(QStringLiteral("40 00 40 3C"));
    QVERIFY(low > 0);
    QCOMPARE(sent.value(low + 1), QStringLiteral("48 00 40 5A"));
    const qsizetype page = sent.indexOf(QStringLiteral("4C 00 40 00"));
    QVERIFY(page > low);
    QVERIFY(sent.value(page + 1).startsWith(QStringLiteral("F0 00 00")));

    // Load EEPROM Memory Page (C1 00 0a dd) for its last byte, Write EEPROM
    // Memory Page (C2 aa aa 00) of its last page of 4 bytes.
    tap.instructions.clear();
    EepromImage bytes;
    bytes.setByte(0x3FF, 0x12);
    AVR_WRITE_EEPROM(tap, chip.eeprom, bytes, progress);
    const qsizetype load = tap.instructions.indexOf(QStringLiteral("C1 00 03 12"));
    QVERIFY(load > 0);
    QCOMPARE(tap.instructions.value(load + 1), QStringLiteral("C2 03 FC 00"));

    // Write Fuse High bits (AC A8 00 ii), Read Fuse High bits (58 08 00 oo),
    // Read Extended Fuse Bits (50 08 00 oo), Write Lock bits (AC E0 00 ii),
    // Read Calibration Byte (38 00 00 oo).
    tap.instructions.clear();
    writeConfigByte(tap, *chip.fuse(QStringLiteral("high")), 0xD1);
    readConfigByte(tap, *chip.fuse(QStringLiteral("high")));
    readConfigByte(tap, *chip.fuse(QStringLiteral("extended")));
    writeConfigByte(tap, chip.lock, lockValue(chip.lock, 3));
    readConfigByte(tap, chip.calibration.front());
    // The polls repeat while the chip is busy: one stands for them.
    QStringList shown;
    for (const QString &instruction : tap.instructions) {
        if (shown.isEmpty() || shown.last() != instruction.left(8))
            shown << instruction.left(8);
    }
    QCOMPARE(shown, (QStringList{"AC 53 00", "AC A8 00", "F0 00 00", "AC 53 00", "58 08 00", "AC 53 00", "50 08 00",
                                 "AC 53 00", "AC E0 00", "F0 00 00", "AC 53 00", "38 00 00"}));
    QVERIFY(tap.instructions.contains(QStringLiteral("AC A8 00 D1")));
    QVERIFY(tap.instructions.contains(QStringLiteral("AC E0 00 FC")));
}

namespace {

// "ATmega328P-late": the ATmega328P, 17 SCK pulses out of step after each
// RESET edge.
std::optional<SimChip> lateChip(const QString &name)
{
    if (name != QStringLiteral("ATmega328P-late"))
        return std::nullopt;
    for (const ChipRow &row : chipRows()) {
        if (row.description.name == QStringLiteral("ATmega328P"))
            return simulatedChipFor(row, 17);
    }
    return std::nullopt;
}

}  // namespace

void ChipConformanceTest::aChipOutOfStepIsBroughtInStepBySckPulses()
{
    setSimulatedChipMaker(lateChip);
    std::unique_ptr<Lines> lines = openSimulatedPort(QStringLiteral("ATmega328P-late"));
    SimChip &simulated = *simulatedChip(QStringLiteral("ATmega328P-late"));
    simulated.flash()[3] = 0x1234;
    const ChipIdentity chip = AVR_CHIP(*lines);
    QCOMPARE(chip.name, QStringLiteral("ATmega328P"));
    // Every frame brings it in step again.
    FlashGrid grid;
    QuietProgress progress;
    AVR_READ_FLASH(*lines, grid, progress, 3, chip.protocol);
    QCOMPARE(grid.wordText(3), QStringLiteral("1234"));
    QVERIFY(!simulated.inProgrammingMode());

    // An empty socket never echoes: 32 attempts, then the frame ends.
    std::unique_ptr<Lines> empty = openSimulatedPort(QStringLiteral("nochip-low"));
    QVERIFY_THROWS_EXCEPTION(NoAnswerInProgrammingMode, enterProgrammingMode(*empty, chip.protocol));
    QCOMPARE(simulatedChip(QStringLiteral("nochip-low"))->counters.lineOperations, quint64(1 + 32 * 108 + 1));
}

QTEST_GUILESS_MAIN(ChipConformanceTest)
#include "test_chipconformance.moc"
