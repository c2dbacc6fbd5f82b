// Lock and fuse bits: the chip table's rows, their instructions as the
// datasheets give them, and what they do to the simulated chips.

#include "core/lines.h"
#include "link/chipid.h"
#include "link/chiptable.h"
#include "link/configbits.h"
#include "link/isp.h"
#include "link/simulatedchips.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/fixtures.h"
#include "support/instructiontap.h"

#include <QtTest>

namespace {

ChipIdentity identify(const QString &chip, std::unique_ptr<Lines> &port)
{
    port = openSimulatedPort(chip);
    return AVR_CHIP(*port);
}

}  // namespace

class LockFuseTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        resetSimulatedChips();
        useChipTableForSimulatedChips();
    }
    void everyChipHasItsLockAndFuses_data();
    void everyChipHasItsLockAndFuses();
    void instructionsAsTheDatasheetsPrintThem();
    void lockModesOnTheSimulatedChip();
    void serialProgrammingCannotTouchSpien();
    void fusesAndLockByName();
    void lockBytesByTheBitsTheChipHas_data();
    void lockBytesByTheBitsTheChipHas();

private:
    FakeTicks ticks_;  // the write waits pass at once
};

void LockFuseTest::everyChipHasItsLockAndFuses_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("lockReadable");
    QTest::addColumn<QStringList>("fuseBits");
    QTest::addColumn<int>("factoryFuse");  // -1: no fuse byte
    QTest::addColumn<bool>("atPowerUp");

    const QStringList none;
    QTest::newRow("AT90S1200") << "AT90S1200" << false << none << -1 << false;
    QTest::newRow("AT90S2313") << "AT90S2313" << false << none << -1 << false;
    QTest::newRow("AT90S8515") << "AT90S8515" << false << none << -1 << false;
    const QStringList brownOut{"SPIEN", "BODLEVEL", "BODEN", "CKSEL2", "CKSEL1", "CKSEL0"};
    QTest::newRow("AT90S2333") << "AT90S2333" << true << brownOut << 0xDA << true;
    QTest::newRow("AT90S4433") << "AT90S4433" << true << brownOut << 0xDA << true;
    QTest::newRow("AT90S8535") << "AT90S8535" << true << QStringList{"SPIEN", "FSTRT"} << 0xDF << false;
    QTest::newRow("ATmega103") << "ATmega103" << true << QStringList{"SPIEN", "EESAVE", "SUT1", "SUT0"} << 0xDF
                               << false;
}

void LockFuseTest::everyChipHasItsLockAndFuses()
{
    QFETCH(QString, chip);
    QFETCH(bool, lockReadable);
    QFETCH(QStringList, fuseBits);
    QFETCH(int, factoryFuse);
    QFETCH(bool, atPowerUp);
    std::unique_ptr<Lines> port;
    const ChipIdentity found = identify(chip, port);
    QCOMPARE(found.lock.readable(), lockReadable);
    QCOMPARE(found.lock.writeBase, quint8(0xF9));
    // A new chip is unlocked and has the factory fuses: the reads say so.
    QCOMPARE(readConfigByte(*port, found.lock), lockReadable ? std::optional<quint8>(0xFF) : std::nullopt);
    QCOMPARE(found.fuses.size(), size_t(factoryFuse < 0 ? 0 : 1));
    if (factoryFuse < 0)
        return;
    const ConfigByteDescription &fuse = found.fuses.front();
    QStringList names;
    for (const ConfigBit &configBit : fuse.bits)
        names << configBit.name;
    QCOMPARE(names, fuseBits);
    QCOMPARE(fuse.factoryValue(), quint8(factoryFuse));
    QCOMPARE(readConfigByte(*port, fuse), std::optional<quint8>(quint8(factoryFuse)));
    QCOMPARE(fuse.takesEffectAtPowerUp, atPowerUp);
    QVERIFY(!fuse.bit(QStringLiteral("SPIEN"))->writable);
}

void LockFuseTest::instructionsAsTheDatasheetsPrintThem()
{
    // AT90S8515: Write Lock Bits 1010 1100 111x x21x, both lock bits "0".
    InstructionTap tap(openSimulatedPort(QStringLiteral("AT90S8515")));
    const ChipDescription at90s8515 = chipForSignature(0x93, 0x01);
    writeConfigByte(tap, at90s8515.lock, lockValue(at90s8515.lock, 3));
    QCOMPARE(tap.instructions.value(1), QStringLiteral("AC F9 00 00"));
    QCOMPARE(simulatedChip(QStringLiteral("AT90S8515"))->lockBits(), quint8(0xF9));

    // AT90S4433: Write Fuse Bits 1010 1100 101[BODLEVEL][BODEN][CKSEL2..0];
    // Read Fuse Bits 0101 0000.
    InstructionTap tap4433(openSimulatedPort(QStringLiteral("AT90S4433")));
    const ConfigByteDescription fuse = chipForSignature(0x92, 0x03).fuses.front();
    writeConfigByte(tap4433, fuse, 0xD7);  // BODEN programmed, CKSEL 111
    QCOMPARE(tap4433.instructions.value(1), QStringLiteral("AC B7 00 00"));
    QVERIFY(readConfigByte(tap4433, fuse));
    QVERIFY(tap4433.instructions.value(3).startsWith(QStringLiteral("50 00 00")));

    // ATmega103: Write Fuse Bits 1010 1100 1011 [EESAVE]1[SUT1][SUT0].
    InstructionTap tap103(openSimulatedPort(QStringLiteral("ATmega103")));
    writeConfigByte(tap103, chipForSignature(0x97, 0x01).fuses.front(), 0xF6);  // EESAVE and SUT0 programmed
    QCOMPARE(tap103.instructions.value(1), QStringLiteral("AC B6 00 00"));
}

void LockFuseTest::lockModesOnTheSimulatedChip()
{
    std::unique_ptr<Lines> port;
    const ChipIdentity chip = identify(QStringLiteral("AT90S2313"), port);
    SimChip &simulated = *simulatedChip(QStringLiteral("AT90S2313"));
    simulated.flash()[0] = 0x1234;
    simulated.eeprom()[0] = 0x56;
    const auto writeAndRead = [&port] {
        enterProgrammingMode(*port);
        AVR_SEND_BYTES(*port, 0x40, 0x00, 0x00, 0x00);  // flash low byte 0 at word 0
        AVR_SEND_BYTES(*port, 0xC0, 0x00, 0x00, 0x00);  // EEPROM byte 0
        const quint8 flashLow = AVR_READ_BYTES(*port, 0x20, 0x00, 0x00);
        const quint8 eeprom = AVR_READ_BYTES(*port, 0xA0, 0x00, 0x00);
        leaveProgrammingMode(*port);
        return std::pair{flashLow, eeprom};
    };
    // Mode 2: what is there reads, nothing is written any more.
    writeConfigByte(*port, chip.lock, lockValue(chip.lock, 2));
    QCOMPARE(lockModeOf(chip.lock, simulated.lockBits()), 2);
    QCOMPARE(writeAndRead(), (std::pair<quint8, quint8>{0x34, 0x56}));
    QCOMPARE(AVR_CHIP(*port).name, QStringLiteral("AT90S2313"));
    // Mode 3: nothing reads either; the signature is gone.
    writeConfigByte(*port, chip.lock, lockValue(chip.lock, 3));
    QCOMPARE(writeAndRead(), (std::pair<quint8, quint8>{0xFF, 0xFF}));
    QCOMPARE(simulated.flash()[0], quint16(0x1234));
    const ChipIdentity locked = AVR_CHIP(*port);
    QVERIFY(locked.locked);
    QCOMPARE(locked.name, LockedChipText);
    QCOMPARE(locked.flashEnd, 0);
    QVERIFY(locked.eraseWaitMs >= chip.eraseWaitMs);
    // The erase unlocks it, and takes what it held.
    AVR_ERASE(*port, locked.eraseWaitMs);
    const ChipIdentity again = AVR_CHIP(*port);
    QVERIFY(!again.locked);
    QCOMPARE(again.name, QStringLiteral("AT90S2313"));
    QCOMPARE(simulated.lockBits(), quint8(0xFF));
    QCOMPARE(simulated.flash()[0], quint16(0xFFFF));
}

void LockFuseTest::serialProgrammingCannotTouchSpien()
{
    const ConfigByteDescription fuse = chipForSignature(0x92, 0x03).fuses.front();
    QCOMPARE(untouchableChange(fuse, 0xDA, 0xD7), nullptr);
    const ConfigBit *spien = untouchableChange(fuse, 0xDA, 0xFA);
    QVERIFY(spien);
    QCOMPARE(spien->name, QStringLiteral("SPIEN"));
    // Bits no fuse owns are no change of a fuse.
    QCOMPARE(untouchableChange(fuse, 0xDA, 0x1A), nullptr);
}

void LockFuseTest::fusesAndLockByName()
{
    const ChipDescription chip = chipForSignature(0x97, 0x01);
    QVERIFY(chip.fuse(QStringLiteral("FUSE")));
    QCOMPARE(chip.fuse(QStringLiteral("high")), nullptr);
    QCOMPARE(lockValue(chip.lock, 1), quint8(0xFF));
    QCOMPARE(lockValue(chip.lock, 2), quint8(0xFD));
    QCOMPARE(lockValue(chip.lock, 3), quint8(0xF9));
    QCOMPARE(lockModeOf(chip.lock, 0xFB), 1);  // LB2 alone locks nothing
    QCOMPARE(describeConfigByte(chip.lock, 0xFD),
             (QStringList{"lock: 0xFD", "  LB1=0 (programmed): further programming disabled",
                          "  LB2=1 (unprogrammed): with LB1: verification disabled too"}));
}

// A lock byte, given whole or in avr-libc's layout, as the chip's write
// takes it: bits the chip does not have dropped, its lock mode and the
// boot lock mode of each section it has (the datasheets' Boot Lock Bit
// Protection Modes).
void LockFuseTest::lockBytesByTheBitsTheChipHas_data()
{
    QTest::addColumn<QByteArray>("signature");  // bytes 1 and 2
    QTest::addColumn<int>("given");
    QTest::addColumn<bool>("libcLayout");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("mode");              // 0: no mode
    QTest::addColumn<QList<int>>("bootModes");  // the application section's, the boot loader section's

    const QByteArray at90s8515("\x93\x01", 2);
    const QByteArray atmega328p("\x95\x0F", 2);
    QTest::newRow("AT90S8515 0xFC: bit 0 is no lock bit") << at90s8515 << 0xFC << false << 0xFD << 2 << QList<int>{};
    QTest::newRow("AT90S8515 0xF9") << at90s8515 << 0xF9 << false << 0xF9 << 3 << QList<int>{};
    QTest::newRow("AT90S8515 LB_MODE_3") << at90s8515 << 0xFC << true << 0xF9 << 3 << QList<int>{};
    QTest::newRow("ATmega103 LB_MODE_2") << QByteArray("\x97\x01", 2) << 0xFE << true << 0xFD << 2 << QList<int>{};
    QTest::newRow("ATmega328P 0x0F") << atmega328p << 0x0F << false << 0xCF << 1 << QList<int>{1, 3};
    QTest::newRow("ATmega328P LB_MODE_2 & BLB0_MODE_4") << atmega328p << 0xF6 << true << 0xF6 << 2 << QList<int>{4, 1};
    QTest::newRow("ATmega328P BLB0_MODE_3 & BLB1_MODE_2")
        << atmega328p << 0xE3 << true << 0xE3 << 1 << QList<int>{3, 2};
    QTest::newRow("ATmega328P LB2 without LB1") << atmega328p << 0xFD << false << 0xFD << 0 << QList<int>{1, 1};
    QTest::newRow("ATtiny85 has no boot lock bits")
        << QByteArray("\x93\x0B", 2) << 0xCC << true << 0xFC << 3 << QList<int>{};
}

void LockFuseTest::lockBytesByTheBitsTheChipHas()
{
    QFETCH(QByteArray, signature);
    QFETCH(int, given);
    QFETCH(bool, libcLayout);
    QFETCH(int, value);
    QFETCH(int, mode);
    QFETCH(QList<int>, bootModes);
    const ChipDescription chip = chipForSignature(quint8(signature[0]), quint8(signature[1]));
    const LockWrite write = wholeLockByte(chip.lock,
                                          libcLayout ? lockByteOfLibcByte(chip.lock, quint8(given)) : quint8(given));
    QCOMPARE(write.value, quint8(value));
    QCOMPARE(writtenLockMode(chip.lock, write.value).value_or(0), mode);
    QList<int> modes;
    for (const BootLockSection &section : bootLockSections(chip.lock))
        modes << section.mode(write.value);
    QCOMPARE(modes, bootModes);
    // What the chip reads back counts only in the bits it has.
    QVERIFY(write.heldBy(quint8(value & chip.lock.namedMask())));
    QVERIFY(!write.heldBy(quint8(value ^ chip.lock.namedMask())));
}

QTEST_MAIN(LockFuseTest)
#include "test_lockfuse.moc"
