// The chip table's rows of the paged-protocol chips against their datasheets'
// numbers, the chips it refuses by name, and the chips the Debian package
// names.

#include "core/lines.h"
#include "link/chipid.h"
#include "link/chiptable.h"
#include "link/configbits.h"
#include "link/simulatedchips.h"
#include "sim/simport.h"
#include "support/fixtures.h"

#include <QtTest>

#include <algorithm>

namespace {

// One chip as its datasheet gives it, written out here rather than taken
// from the table, so that a slip in either shows.
struct DatasheetChip {
    const char *name;
    quint8 signature1;
    quint8 signature2;
    const char *partId;
    qint32 flashWords;
    qint32 pageWords;
    qint32 eepromBytes;
    qint32 eepromPageBytes;        // 0: written a byte at a time, no Load/Write EEPROM Memory Page
    std::array<qint32, 4> busyUs;  // t_WD_FLASH, t_WD_ERASE, t_WD_EEPROM, t_WD_FUSE
    bool readyPolled;              // Poll RDY/BSY
    quint8 lockBits;               // 0x03: LB1 and LB2; 0x3F: the boot lock bits too
    std::array<int, 3> fuses;      // low, high, extended as they come; -1: the chip has no such byte
    const char *eesaveFuse;
    int eesavePosition;
    quint8 clockMask;                    // CKSEL in the low fuse
    std::vector<quint8> internalClocks;  // the values of it that select an internal oscillator
    int rstdisbl;                        // RSTDISBL's and DWEN's positions in the high fuse; -1: none
    int dwen;
    int calibrationBytes;
};

constexpr std::array<qint32, 4> SlowEeprom{4500, 9000, 9000, 4500};   // t_WD_EEPROM 9.0 ms
constexpr std::array<qint32, 4> QuickEeprom{4500, 9000, 3600, 4500};  // t_WD_EEPROM 3.6 ms
constexpr std::array<qint32, 4> TinyEeprom{4500, 9000, 4000, 4500};   // t_WD_EEPROM 4.0 ms
constexpr std::array<qint32, 4> Tiny2313{4500, 4000, 4000, 4500};
constexpr quint8 LockBitsOnly = 0x03;
constexpr quint8 BootLockBits = 0x3F;

const std::vector<DatasheetChip> &datasheetChips()
{
    // clang-format off
    static const std::vector<DatasheetChip> chips{
        {"ATmega8", 0x93, 0x07, "m8", 4096, 32, 512, 0, SlowEeprom, false, BootLockBits, {0xE1, 0xD9, -1}, "high", 3,
         0x0F, {1, 2, 3, 4}, 7, -1, 4},
        {"ATmega16", 0x94, 0x03, "m16", 8192, 64, 512, 0, SlowEeprom, false, BootLockBits, {0xE1, 0x99, -1}, "high", 3,
         0x0F, {1, 2, 3, 4}, -1, -1, 4},
        {"ATmega32", 0x95, 0x02, "m32", 16384, 64, 1024, 0, SlowEeprom, false, BootLockBits, {0xE1, 0x99, -1}, "high",
         3, 0x0F, {1, 2, 3, 4}, -1, -1, 4},
        {"ATmega48", 0x92, 0x05, "m48", 2048, 32, 256, 4, QuickEeprom, true, LockBitsOnly, {0x62, 0xDF, 0xFF}, "high",
         3, 0x0F, {2, 3}, 7, 6, 1},
        {"ATmega48P", 0x92, 0x0A, "m48p", 2048, 32, 256, 4, QuickEeprom, true, LockBitsOnly, {0x62, 0xDF, 0xFF}, "high",
         3, 0x0F, {2, 3}, 7, 6, 1},
        {"ATmega88", 0x93, 0x0A, "m88", 4096, 32, 512, 4, QuickEeprom, true, BootLockBits, {0x62, 0xDF, 0xF9}, "high",
         3, 0x0F, {2, 3}, 7, 6, 1},
        {"ATmega88P", 0x93, 0x0F, "m88p", 4096, 32, 512, 4, QuickEeprom, true, BootLockBits, {0x62, 0xDF, 0xF9}, "high",
         3, 0x0F, {2, 3}, 7, 6, 1},
        {"ATmega168", 0x94, 0x06, "m168", 8192, 64, 512, 4, QuickEeprom, true, BootLockBits, {0x62, 0xDF, 0xF9}, "high",
         3, 0x0F, {2, 3}, 7, 6, 1},
        {"ATmega168P", 0x94, 0x0B, "m168p", 8192, 64, 512, 4, QuickEeprom, true, BootLockBits, {0x62, 0xDF, 0xF9},
         "high", 3, 0x0F, {2, 3}, 7, 6, 1},
        {"ATmega328P", 0x95, 0x0F, "m328p", 16384, 64, 1024, 4, QuickEeprom, true, BootLockBits, {0x62, 0xD9, 0xFF},
         "high", 3, 0x0F, {2, 3}, 7, 6, 1},
        {"ATmega644P", 0x96, 0x0A, "m644p", 32768, 128, 2048, 8, SlowEeprom, true, BootLockBits, {0x62, 0x99, 0xFF},
         "high", 3, 0x0F, {2, 3}, -1, -1, 1},
        {"ATmega1284P", 0x97, 0x05, "m1284p", 65536, 128, 4096, 8, QuickEeprom, true, BootLockBits, {0x62, 0x99, 0xFF},
         "high", 3, 0x0F, {2, 3}, -1, -1, 1},
        // EESAVE and SPIEN in the low byte; CKSEL is two bits.
        {"ATtiny13", 0x90, 0x07, "t13", 512, 16, 64, 4, TinyEeprom, true, LockBitsOnly, {0x6A, 0xFF, -1}, "low", 6,
         0x03, {1, 2, 3}, 0, 3, 2},
        {"ATtiny25", 0x91, 0x08, "t25", 1024, 16, 128, 4, TinyEeprom, true, LockBitsOnly, {0x62, 0xDF, 0xFF}, "high",
         3, 0x0F, {1, 2, 3, 4}, 7, 6, 1},
        {"ATtiny45", 0x92, 0x06, "t45", 2048, 32, 256, 4, TinyEeprom, true, LockBitsOnly, {0x62, 0xDF, 0xFF}, "high",
         3, 0x0F, {1, 2, 3, 4}, 7, 6, 1},
        {"ATtiny85", 0x93, 0x0B, "t85", 4096, 32, 512, 4, TinyEeprom, true, LockBitsOnly, {0x62, 0xDF, 0xFF}, "high",
         3, 0x0F, {1, 2, 3, 4}, 7, 6, 1},
        {"ATtiny2313", 0x91, 0x0A, "t2313", 1024, 16, 128, 4, Tiny2313, true, LockBitsOnly, {0x64, 0xDF, 0xFF},
         "high", 6, 0x0F, {2, 4, 6}, 0, 7, 2},
    };
    // clang-format on
    return chips;
}

const char *const fuseNames[] = {"low", "high", "extended"};

}  // namespace

class ChipTableTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useChipTableForSimulatedChips(); }
    void init()
    {
        resetSimulatedChips();
        useChipTableForSimulatedChips();
    }
    void everyLaterRowHasItsDatasheetFacts();
    void rowsAsTheDatasheetsGiveThem_data();
    void rowsAsTheDatasheetsGiveThem();
    void fuseValuesThatShutTheAdapterOut_data() { rowsAsTheDatasheetsGiveThem_data(); }
    void fuseValuesThatShutTheAdapterOut();
    void simulatedChipReadsItsFactoryValues_data() { rowsAsTheDatasheetsGiveThem_data(); }
    void simulatedChipReadsItsFactoryValues();
    void largeMegasAreRefusedByName_data();
    void largeMegasAreRefusedByName();
    void variantsAreTakenForTheChipOfTheirSignature_data();
    void variantsAreTakenForTheChipOfTheirSignature();
    void memoriesByTheirNames_data();
    void memoriesByTheirNames();
    void thePackageNamesEveryChip();

private:
    FakeTicks ticks_;  // the waits pass at once
};

// The package's description takes its chips from the table's source when
// the build is configured (cmake/Install.cmake): every row's chip and its
// variants, in the table's order.
void ChipTableTest::thePackageNamesEveryChip()
{
    QStringList names;
    for (const ChipRow &row : chipRows()) {
        names << row.description.name;
        for (const ChipVariant &variant : row.description.variants)
            names << variant.name;
    }
    QCOMPARE(QStringLiteral(FERROWICK_PACKAGE_CHIPS).split(u' '), names);
}

void ChipTableTest::everyLaterRowHasItsDatasheetFacts()
{
    QStringList pagedProtocolRows;
    for (const ChipRow &row : chipRows()) {
        if (row.description.protocol.echoChecked)
            pagedProtocolRows << row.description.name;
    }
    QStringList known;
    for (const DatasheetChip &chip : datasheetChips())
        known << QLatin1String(chip.name);
    pagedProtocolRows.sort();
    known.sort();
    QCOMPARE(pagedProtocolRows, known);
}

void ChipTableTest::rowsAsTheDatasheetsGiveThem_data()
{
    QTest::addColumn<int>("index");
    for (size_t index = 0; index < datasheetChips().size(); ++index)
        QTest::newRow(datasheetChips()[index].name) << int(index);
}

void ChipTableTest::rowsAsTheDatasheetsGiveThem()
{
    QFETCH(int, index);
    const DatasheetChip &facts = datasheetChips()[size_t(index)];
    const QString name = QLatin1String(facts.name);
    const ChipDescription chip = chipForSignature(facts.signature1, facts.signature2);
    QCOMPARE(chip.name, name);
    QCOMPARE(chipNameForPart(QLatin1String(facts.partId)), name);
    QVERIFY(partIds().contains(QLatin1String(facts.partId)));

    QCOMPARE(chip.flashWords, facts.flashWords);
    QCOMPARE(chip.pageWords, facts.pageWords);
    QCOMPARE(chip.eeprom.size, facts.eepromBytes);
    QCOMPARE(chip.eeprom.pageBytes, facts.eepromPageBytes);
    // The chip is busy as its datasheet says; the program never waits less.
    QCOMPARE((std::array<qint32, 4>{chip.busy.pageWriteUs, chip.busy.eraseUs, chip.busy.eepromUs, chip.busy.configUs}),
             facts.busyUs);
    const std::array<qint32, 4> waitsMs{chip.pageWriteWaitMs, chip.eraseWaitMs, chip.eeprom.writeWaitMs,
                                        chip.lock.writeWaitMs};
    for (size_t which = 0; which < waitsMs.size(); ++which)
        QVERIFY(waitsMs[which] * 1000 >= facts.busyUs[which]);
    // A byte being written reads 0xFF, and the erase spares the EEPROM only
    // for EESAVE.
    QCOMPARE(chip.eeprom.busyValues, (std::array<quint8, 2>{0xFF, 0xFF}));
    QCOMPARE(chip.eepromErase, EepromErase::UnlessEesave);
    QVERIFY(chip.protocol.echoChecked);
    QCOMPARE(chip.protocol.readyPolled, facts.readyPolled);
    QCOMPARE(chip.lock.namedMask(), facts.lockBits);

    int spiens = 0;
    size_t fuseBytes = 0;
    for (size_t which = 0; which < facts.fuses.size(); ++which) {
        const ConfigByteDescription *fuse = chip.fuse(QLatin1String(fuseNames[which]));
        QCOMPARE(fuse != nullptr, facts.fuses[which] >= 0);
        if (!fuse)
            continue;
        ++fuseBytes;
        QCOMPARE(int(fuse->factoryValue()), facts.fuses[which]);
        QCOMPARE(fuse->writeWaitMs, chip.lock.writeWaitMs);
        if (const ConfigBit *spien = fuse->bit(QStringLiteral("SPIEN"))) {
            ++spiens;
            QVERIFY(!spien->writable);
            QVERIFY(spien->programmedAtFactory);
        }
    }
    QCOMPARE(chip.fuses.size(), fuseBytes);
    QCOMPARE(spiens, 1);
    const ConfigBit *eesave = chip.fuse(QLatin1String(facts.eesaveFuse))->bit(QStringLiteral("EESAVE"));
    QVERIFY(eesave);
    QCOMPARE(eesave->position, facts.eesavePosition);

    QCOMPARE(int(chip.calibration.size()), facts.calibrationBytes);
    for (size_t byte = 0; byte < chip.calibration.size(); ++byte)
        QCOMPARE(chip.calibration[byte].readByte3, quint8(byte));
}

void ChipTableTest::fuseValuesThatShutTheAdapterOut()
{
    QFETCH(int, index);
    const DatasheetChip &facts = datasheetChips()[size_t(index)];
    const ChipDescription chip = chipForSignature(facts.signature1, facts.signature2);
    // As it comes, no fuse keeps the adapter out.
    for (const ConfigByteDescription &fuse : chip.fuses)
        QCOMPARE(lockoutOf(fuse, fuse.factoryValue()), nullptr);

    // Every clock select but the internal oscillators' needs a component the
    // board may lack.
    const ConfigByteDescription &low = *chip.fuse(QStringLiteral("low"));
    for (quint8 value = 0; value <= facts.clockMask; ++value) {
        const quint8 wanted = quint8((low.factoryValue() & ~facts.clockMask) | value);
        const bool internal = std::count(facts.internalClocks.begin(), facts.internalClocks.end(), value) > 0;
        QVERIFY2((lockoutOf(low, wanted) == nullptr) == internal, qPrintable(QString::number(value, 2)));
    }

    // RSTDISBL and DWEN programmed take the RESET pin; nothing else in the
    // high byte does.
    const ConfigByteDescription &high = *chip.fuse(QStringLiteral("high"));
    size_t resetBits = 0;
    for (const int position : {facts.rstdisbl, facts.dwen}) {
        if (position < 0)
            continue;
        ++resetBits;
        QVERIFY(lockoutOf(high, quint8(high.factoryValue() & ~(1 << position))));
    }
    QCOMPARE(high.lockouts.size(), resetBits);
}

void ChipTableTest::simulatedChipReadsItsFactoryValues()
{
    QFETCH(int, index);
    const DatasheetChip &facts = datasheetChips()[size_t(index)];
    std::unique_ptr<Lines> port = openSimulatedPort(QLatin1String(facts.name));
    const ChipIdentity chip = AVR_CHIP(*port);
    QCOMPARE(chip.name, QLatin1String(facts.name));
    QCOMPARE(chip.flashEnd, facts.flashWords - 1);
    // Each byte read with its own instruction gives what the datasheet says.
    QCOMPARE(readConfigByte(*port, chip.lock), std::optional<quint8>(0xFF));
    for (size_t which = 0; which < facts.fuses.size(); ++which) {
        if (const ConfigByteDescription *fuse = chip.fuse(QLatin1String(fuseNames[which])))
            QCOMPARE(readConfigByte(*port, *fuse), std::optional<quint8>(quint8(facts.fuses[which])));
    }
}

void ChipTableTest::largeMegasAreRefusedByName_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");

    QTest::newRow("ATmega2560") << "sig-1E9801"
                                << "ATmega2560 (not supported: needs extended addressing)" << true;
    QTest::newRow("ATmega2561") << "sig-1E9802"
                                << "ATmega2561 (not supported: needs extended addressing)" << true;
    // Their word addresses fit 16 bits, but the table holds no row for them.
    QTest::newRow("ATmega640") << "sig-1E9608"
                               << "ATmega640 (not supported)" << true;
    QTest::newRow("ATmega1280") << "sig-1E9703"
                                << "ATmega1280 (not supported)" << true;
    QTest::newRow("ATmega1281") << "sig-1E9704"
                                << "ATmega1281 (not supported)" << true;
    QTest::newRow("a neighbour of theirs") << "sig-1E9706"
                                           << "unknown chip 1E 97 06" << false;
}

void ChipTableTest::largeMegasAreRefusedByName()
{
    QFETCH(QString, chip);
    QFETCH(QString, name);
    QFETCH(bool, refused);
    std::unique_ptr<Lines> port = openSimulatedPort(chip);
    const ChipIdentity found = AVR_CHIP(*port);
    QCOMPARE(found.name, name);
    QCOMPARE(found.flashEnd, 0);
    QVERIFY(found.unknown);  // nothing is read, erased or written
    const quint8 signature1 = quint8(chip.mid(6, 2).toUInt(nullptr, 16));
    const quint8 signature2 = quint8(chip.mid(8, 2).toUInt(nullptr, 16));
    QCOMPARE(unsupportedChipName(signature1, signature2), refused ? std::optional<QString>(name) : std::nullopt);
}

// The A and PA chips answer with their predecessors' signatures (their
// datasheets' signature bytes): avrdude's part ids, their names and
// avr-gcc's -mmcu names are taken for the row of that signature, and for
// no other.
void ChipTableTest::variantsAreTakenForTheChipOfTheirSignature_data()
{
    QTest::addColumn<QString>("partId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("signature1");
    QTest::addColumn<int>("signature2");
    QTest::addColumn<QString>("row");

    const auto row = [](const char *partId, const char *name, int signature1, int signature2, const char *rowName) {
        QTest::newRow(name) << QString::fromLatin1(partId) << QString::fromLatin1(name) << signature1 << signature2
                            << QString::fromLatin1(rowName);
    };
    row("t13a", "ATtiny13A", 0x90, 0x07, "ATtiny13");
    row("t2313a", "ATtiny2313A", 0x91, 0x0A, "ATtiny2313");
    row("m8a", "ATmega8A", 0x93, 0x07, "ATmega8");
    row("m16a", "ATmega16A", 0x94, 0x03, "ATmega16");
    row("m32a", "ATmega32A", 0x95, 0x02, "ATmega32");
    row("m48pa", "ATmega48PA", 0x92, 0x0A, "ATmega48P");
    row("m88pa", "ATmega88PA", 0x93, 0x0F, "ATmega88P");
    row("m168pa", "ATmega168PA", 0x94, 0x0B, "ATmega168P");
    row("m644pa", "ATmega644PA", 0x96, 0x0A, "ATmega644P");
}

void ChipTableTest::variantsAreTakenForTheChipOfTheirSignature()
{
    QFETCH(QString, partId);
    QFETCH(QString, name);
    QFETCH(int, signature1);
    QFETCH(int, signature2);
    QFETCH(QString, row);
    QCOMPARE(chipForSignature(quint8(signature1), quint8(signature2)).name, row);
    QVERIFY(partIds().contains(partId));
    for (const QString &part : {partId, partId.toUpper(), name, name.toLower()})
        QCOMPARE(chipNameForPart(part), row);
    QStringList answering;
    for (const ChipRow &chipRow : chipRows()) {
        if (chipAnswersTo(chipRow.description, name.toLower()))
            answering << chipRow.description.name;
        QCOMPARE(chipAnswersTo(chipRow.description, chipRow.description.name.toUpper()), true);
    }
    QCOMPARE(answering, QStringList{row});
    QVERIFY(!chipAnswersTo(chipForSignature(quint8(signature1), quint8(signature2)), partId));
}

void ChipTableTest::memoriesByTheirNames_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("memories");  // each name with its size in bytes, from the datasheets
    QTest::newRow("AT90S1200") << "AT90S1200"
                               << "flash 1024, eeprom 64, lock 1, signature 3";
    QTest::newRow("AT90S4433") << "AT90S4433"
                               << "flash 4096, eeprom 256, lock 1, fuse 1, signature 3";
    QTest::newRow("ATmega103") << "ATMega103"
                               << "flash 131072, eeprom 4096, lock 1, fuse 1, signature 3";
    QTest::newRow("ATmega8") << "ATmega8"
                             << "flash 8192, eeprom 512, lock 1, lfuse 1, hfuse 1, calibration 4, signature 3";
    QTest::newRow("ATmega328P") << "ATmega328P"
                                << "flash 32768, eeprom 1024, lock 1, lfuse 1, hfuse 1, efuse 1, calibration 1, "
                                   "signature 3";
    QTest::newRow("ATtiny13") << "ATtiny13"
                              << "flash 1024, eeprom 64, lock 1, lfuse 1, hfuse 1, calibration 2, signature 3";
}

// A chip lists its memories by the names avrdude gives them; the kind of
// each says how it is moved, and only the flash and EEPROM are paged.
void ChipTableTest::memoriesByTheirNames()
{
    QFETCH(QString, chip);
    QFETCH(QString, memories);
    QStringList listed;
    for (const ChipMemory &memory : chipNamed(chip)->memories()) {
        listed << QStringLiteral("%1 %2").arg(memory.name).arg(memory.sizeInBytes());
        QCOMPARE(memory.writable(), memory.kind != MemoryKind::ReadOnly);
        QCOMPARE(memory.oneByte(), memory.kind == MemoryKind::Lock || memory.kind == MemoryKind::Fuse);
    }
    QCOMPARE(listed.join(QStringLiteral(", ")), memories);
    // -U and its help name every memory of the table once, in the chips' order.
    QCOMPARE(memoryNames(tableMemories()).join(u' '),
             QStringLiteral("flash eeprom lock fuse lfuse hfuse efuse calibration signature"));
}

QTEST_MAIN(ChipTableTest)
#include "test_chiptable.moc"
