/*
 * Reads, writes and explains a chip's lock, fuse and calibration bytes, where a bit reads 0 when
 * it is programmed. The ConfigByteDescription helpers derive masks and a factory value from the
 * byte's bit list. The lock functions map between lock modes 1 to 3 and the LB1 and LB2 bits, and
 * between avr-libc's lock byte layout and the chip's own. readConfigByte and writeConfigByte each
 * enter programming mode, send one instruction, leave it and then call throwIfLost, so every
 * access is a session of its own. untouchableChange, lockoutOf and describeConfigByte check a
 * wanted value or explain it to the user.
 */
#include "link/configbits.h"

#include "buffer/hexword.h"
#include "core/delay.h"
#include "link/isp.h"

#include <algorithm>

namespace {

// The first byte of every configuration write below; the second byte carries writeBase and, in the
// byte-2 form, also the value.
constexpr quint8 WriteConfigFirstByte = 0xAC;

// A configuration bit counts as programmed when it is 0: for value 0xFD at position 1, (0xFD >> 1)
// & 1 is 0, so the bit is programmed.
bool programmed(quint8 value, int position)
{
    return ((value >> position) & 1) == 0;
}

}  // namespace

// Only the writable bits; the byte-2 write form uses this so that no other bit reaches the
// instruction.
quint8 ConfigByteDescription::writableMask() const
{
    quint8 mask = 0;
    for (const ConfigBit &configBit : bits) {
        if (configBit.writable)
            mask |= quint8(1 << configBit.position);
    }
    return mask;
}

// Every bit the description names, writable or not: bits at positions 0 and 1 give 0x03.
quint8 ConfigByteDescription::namedMask() const
{
    quint8 mask = 0;
    for (const ConfigBit &configBit : bits)
        mask |= quint8(1 << configBit.position);
    return mask;
}

// Starts with every bit unprogrammed and clears each bit that is programmed at the factory: a
// single such bit at position 2 gives 0xFB.
quint8 ConfigByteDescription::factoryValue() const
{
    quint8 value = 0xFF;
    for (const ConfigBit &configBit : bits) {
        if (configBit.programmedAtFactory)
            value &= quint8(~(1 << configBit.position));
    }
    return value;
}

// Returns the first bit whose name matches in any case. The pointer points into bits, so it stays
// valid only while that vector is left unchanged.
const ConfigBit *ConfigByteDescription::bit(const QString &bitName) const
{
    for (const ConfigBit &configBit : bits) {
        if (configBit.name.compare(bitName, Qt::CaseInsensitive) == 0)
            return &configBit;
    }
    return nullptr;
}

// Built once. lockText indexes it by mode - 1, so the modes must stay in the order 1, 2, 3.
const std::vector<LockMode> &lockModes()
{
    static const std::vector<LockMode> modes{
        {1, QStringLiteral("no lock")},
        {2, QStringLiteral("further programming of the flash and EEPROM disabled")},
        {3, QStringLiteral("programming and verification of the flash and EEPROM disabled")},
    };
    return modes;
}

// Mode 2 programs LB1 and mode 3 programs LB2 as well; a lock byte without these bits keeps them
// at 1, and mode 1 or lower gives 0xFF. With LB1 at 0 and LB2 at 1, mode 3 gives 0xFC.
quint8 lockValue(const ConfigByteDescription &lock, int mode)
{
    quint8 value = 0xFF;
    const auto program = [&](const char *name) {
        if (const ConfigBit *lockBit = lock.bit(QLatin1String(name)))
            value &= quint8(~(1 << lockBit->position));
    };
    if (mode >= 2)
        program("LB1");
    if (mode >= 3)
        program("LB2");
    return value;
}

// LB1 is checked first, so LB2 programmed on its own reads as mode 1, and a lock byte lacking
// either bit is always mode 1.
int lockModeOf(const ConfigByteDescription &lock, quint8 value)
{
    const ConfigBit *lb1 = lock.bit(QStringLiteral("LB1"));
    const ConfigBit *lb2 = lock.bit(QStringLiteral("LB2"));
    if (!lb1 || !lb2 || !programmed(value, lb1->position))
        return 1;
    return programmed(value, lb2->position) ? 3 : 2;
}

// LB2 programmed without LB1 is the one combination lockModeOf would call mode 1 that is no lock
// mode at all, so here it gives nothing.
std::optional<int> writtenLockMode(const ConfigByteDescription &lock, quint8 value)
{
    const ConfigBit *lb1 = lock.bit(QStringLiteral("LB1"));
    const ConfigBit *lb2 = lock.bit(QStringLiteral("LB2"));
    if (lb1 && lb2 && programmed(value, lb2->position) && !programmed(value, lb1->position))
        return std::nullopt;
    return lockModeOf(lock, value);
}

// In avr-libc's byte, bit 0 is LB1 and bit 1 is LB2: 0xFC gives 3, 0xFE gives 2, 0xFF gives 1, and
// 0xFD (LB2 only) gives nothing.
std::optional<int> lockModeOfLibcByte(quint8 value)
{
    if (programmed(value, 1))
        return programmed(value, 0) ? std::optional<int>(3) : std::nullopt;
    return programmed(value, 0) ? 2 : 1;
}

// Moves each bit from its avr-libc position to the chip's position by name. Bits the chip does not
// name are dropped, and chip bits missing from libcOrder stay unprogrammed.
quint8 lockByteOfLibcByte(const ConfigByteDescription &lock, quint8 value)
{
    static const QStringList libcOrder{QStringLiteral("LB1"),   QStringLiteral("LB2"),   QStringLiteral("BLB01"),
                                       QStringLiteral("BLB02"), QStringLiteral("BLB11"), QStringLiteral("BLB12")};
    quint8 byte = 0xFF;
    for (const ConfigBit &lockBit : lock.bits) {
        const qsizetype libcPosition = libcOrder.indexOf(lockBit.name);
        if (libcPosition >= 0 && programmed(value, int(libcPosition)))
            byte &= quint8(~(1 << lockBit.position));
    }
    return byte;
}

// Mode 1 and any other value fall to the default text.
QString lockConsequence(int mode)
{
    switch (mode) {
    case 2:
        return QStringLiteral("After this the flash and EEPROM can be read but not written until a chip erase.");
    case 3:
        return QStringLiteral("After this the flash and EEPROM can be neither read nor written until a chip "
                              "erase.");
    default:
        return QStringLiteral("Lock bits programmed now are cleared only by a chip erase.");
    }
}

// spmBit and lpmBit are never null here, since bootLockSections adds a section only when both bits
// exist. LPM programmed gives 3 with SPM programmed and 4 without it.
int BootLockSection::mode(quint8 value) const
{
    const bool spm = programmed(value, spmBit->position);
    const bool lpm = programmed(value, lpmBit->position);
    if (lpm)
        return spm ? 3 : 4;
    return spm ? 2 : 1;
}

QString BootLockSection::meaning(int mode) const
{
    switch (mode) {
    case 2:
        return QStringLiteral("SPM may not write to the %1").arg(name);
    case 3:
        return QStringLiteral("SPM may not write to the %1, LPM in the %2 may not read it").arg(name, other);
    case 4:
        return QStringLiteral("LPM in the %2 may not read the %1").arg(name, other);
    default:
        return QStringLiteral("no restrictions for SPM or LPM on the %1").arg(name);
    }
}

// Each section is added only when both of its bits exist, so a lock byte without boot lock bits
// gives an empty list.
std::vector<BootLockSection> bootLockSections(const ConfigByteDescription &lock)
{
    const QString application = QStringLiteral("application section");
    const QString bootLoader = QStringLiteral("boot loader section");
    std::vector<BootLockSection> sections;
    const auto add = [&](const char *spm, const char *lpm, const QString &name, const QString &other) {
        const ConfigBit *spmBit = lock.bit(QLatin1String(spm));
        const ConfigBit *lpmBit = lock.bit(QLatin1String(lpm));
        if (spmBit && lpmBit)
            sections.push_back({spmBit, lpmBit, name, other});
    };
    add("BLB01", "BLB02", application, bootLoader);
    add("BLB11", "BLB12", bootLoader, application);
    return sections;
}

// decided holds the bits that mode 3 programs, so it marks just the LB1 and LB2 positions (0x03
// when they sit at 0 and 1). Every other bit of value stays 1.
LockWrite lockModeWrite(const ConfigByteDescription &lock, int mode)
{
    return {.value = lockValue(lock, mode), .decided = quint8(~lockValue(lock, 3))};
}

// Unnamed bits are forced to 1, and every named bit counts as decided.
LockWrite wholeLockByte(const ConfigByteDescription &lock, quint8 value)
{
    return {.value = quint8(value | ~lock.namedMask()), .decided = lock.namedMask()};
}

// lockModeOf gives only 1 to 3, so the index into lockModes stays in range; a boot section is
// added only when it restricts something.
QString lockText(const ConfigByteDescription &lock, quint8 value)
{
    const int mode = lockModeOf(lock, value);
    QString text = QStringLiteral("mode %1 (%2)").arg(mode).arg(lockModes().at(size_t(mode - 1)).meaning);
    for (const BootLockSection &section : bootLockSections(lock)) {
        const int bootMode = section.mode(value);
        if (bootMode > 1)
            text += QStringLiteral("; %1: boot lock mode %2 (%3)")
                        .arg(section.name)
                        .arg(bootMode)
                        .arg(section.meaning(bootMode));
    }
    return text;
}

// Without a read instruction the byte cannot be read, and the result is empty.
std::optional<quint8> readConfigByte(Lines &lines, const ConfigByteDescription &memory)
{
    if (!memory.readInstruction)
        return std::nullopt;
    enterProgrammingMode(lines, memory.protocol);
    const quint8 read = AVR_READ_BYTES(lines, *memory.readInstruction, memory.readByte2, memory.readByte3);
    leaveProgrammingMode(lines);
    throwIfLost(lines);
    // A calibration byte has no bits of its own: it is the value.
    if (memory.bits.empty())
        return read;
    // A bit may be read at another position than the one it is written at. A bit with no read
    // position reads as unprogrammed.
    quint8 value = 0xFF;
    for (const ConfigBit &configBit : memory.bits) {
        if (configBit.readPosition >= 0 && programmed(read, configBit.readPosition))
            value &= quint8(~(1 << configBit.position));
    }
    return value;
}

void writeConfigByte(Lines &lines, const ConfigByteDescription &memory, quint8 value)
{
    enterProgrammingMode(lines, memory.protocol);
    // In this form the value travels in the fourth byte.
    if (memory.valueInByte4) {
        // Bits no bit of the byte names are written unprogrammed, as they read.
        AVR_SEND_BYTES(lines, WriteConfigFirstByte, memory.writeBase, 0x00, quint8(value | ~memory.namedMask()));
    } else {
        // Here the writable bits of the value are ORed into the second byte on top of writeBase,
        // and every other bit of the value is dropped.
        AVR_SEND_BYTES(lines, WriteConfigFirstByte, quint8(memory.writeBase | (value & memory.writableMask())), 0x00,
                       0x00);
    }
    // "the lock write", "the fuse write", "the low fuse write".
    const bool fuseByName = memory.name != QStringLiteral("lock") && memory.name != QStringLiteral("fuse");
    waitUntilReady(lines, memory.protocol, memory.writeWaitMs,
                   QStringLiteral("the %1%2 write").arg(memory.name, fuseByName ? QStringLiteral(" fuse") : QString()));
    leaveProgrammingMode(lines);
    throwIfLost(lines);
}

// Only the named bits that are not writable are compared, and the first one whose programmed state
// would change is returned.
const ConfigBit *untouchableChange(const ConfigByteDescription &memory, quint8 current, quint8 wanted)
{
    for (const ConfigBit &configBit : memory.bits) {
        if (!configBit.writable && programmed(current, configBit.position) != programmed(wanted, configBit.position))
            return &configBit;
    }
    return nullptr;
}

// For each lockout, the wanted bits under its mask must be one of its safe values: with mask 0x0F
// and wanted 0xE3, 0x03 is checked. The first lockout that fails is returned.
const Lockout *lockoutOf(const ConfigByteDescription &memory, quint8 wanted)
{
    for (const Lockout &lockout : memory.lockouts) {
        const quint8 value = wanted & lockout.mask;
        if (std::find(lockout.safeValues.begin(), lockout.safeValues.end(), value) == lockout.safeValues.end())
            return &lockout;
    }
    return nullptr;
}

// The number printed after each bit's name is the raw bit, so programmed shows as 0.
QStringList describeConfigByte(const ConfigByteDescription &memory, quint8 value)
{
    QStringList lines{QStringLiteral("%1: 0x%2").arg(memory.name, hexText(value, 2))};
    for (const ConfigBit &configBit : memory.bits) {
        const bool isProgrammed = programmed(value, configBit.position);
        lines << QStringLiteral("  %1=%2 (%3): %4")
                     .arg(configBit.name)
                     .arg(isProgrammed ? 0 : 1)
                     .arg(isProgrammed ? QStringLiteral("programmed") : QStringLiteral("unprogrammed"),
                          configBit.meaning);
    }
    return lines;
}
