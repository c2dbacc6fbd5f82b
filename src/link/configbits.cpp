#include "link/configbits.h"

#include "buffer/hexword.h"
#include "core/delay.h"
#include "link/isp.h"

#include <algorithm>

namespace {

constexpr quint8 WriteConfigFirstByte = 0xAC;

bool programmed(quint8 value, int position)
{
    return ((value >> position) & 1) == 0;
}

} // namespace

quint8 ConfigByteDescription::writableMask() const
{
    quint8 mask = 0;
    for (const ConfigBit &configBit : bits) {
        if (configBit.writable)
            mask |= quint8(1 << configBit.position);
    }
    return mask;
}

quint8 ConfigByteDescription::namedMask() const
{
    quint8 mask = 0;
    for (const ConfigBit &configBit : bits)
        mask |= quint8(1 << configBit.position);
    return mask;
}

quint8 ConfigByteDescription::factoryValue() const
{
    quint8 value = 0xFF;
    for (const ConfigBit &configBit : bits) {
        if (configBit.programmedAtFactory)
            value &= quint8(~(1 << configBit.position));
    }
    return value;
}

const ConfigBit *ConfigByteDescription::bit(const QString &bitName) const
{
    for (const ConfigBit &configBit : bits) {
        if (configBit.name.compare(bitName, Qt::CaseInsensitive) == 0)
            return &configBit;
    }
    return nullptr;
}

const std::vector<LockMode> &lockModes()
{
    static const std::vector<LockMode> modes{
        {1, QStringLiteral("no lock")},
        {2, QStringLiteral("further programming of the flash and EEPROM disabled")},
        {3, QStringLiteral("programming and verification of the flash and EEPROM disabled")},
    };
    return modes;
}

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

int lockModeOf(const ConfigByteDescription &lock, quint8 value)
{
    const ConfigBit *lb1 = lock.bit(QStringLiteral("LB1"));
    const ConfigBit *lb2 = lock.bit(QStringLiteral("LB2"));
    if (!lb1 || !lb2 || !programmed(value, lb1->position))
        return 1;
    return programmed(value, lb2->position) ? 3 : 2;
}

std::optional<int> exactLockModeOf(const ConfigByteDescription &lock, quint8 value)
{
    for (const LockMode &mode : lockModes()) {
        if (lockValue(lock, mode.mode) == value)
            return mode.mode;
    }
    return std::nullopt;
}

std::optional<int> lockModeOfLibcByte(quint8 value)
{
    switch (value) {
    case 0xFF:
        return 1;
    case 0xFE:
        return 2;
    case 0xFC:
        return 3;
    default:
        return std::nullopt;
    }
}

QString lockConsequence(int mode)
{
    switch (mode) {
    case 2:
        return QStringLiteral("After this the flash and EEPROM can be read but not written until a chip erase.");
    case 3:
        return QStringLiteral("After this the flash and EEPROM can be neither read nor written until a chip "
                              "erase.");
    default:
        return QStringLiteral("The lock bits stay as they are: only a chip erase clears them.");
    }
}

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
    if (memory.valueInByte4) {
        // Bits no bit of the byte names are written unprogrammed, as they read.
        AVR_SEND_BYTES(lines, WriteConfigFirstByte, memory.writeBase, 0x00, quint8(value | ~memory.namedMask()));
    } else {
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

const ConfigBit *untouchableChange(const ConfigByteDescription &memory, quint8 current, quint8 wanted)
{
    for (const ConfigBit &configBit : memory.bits) {
        if (!configBit.writable && programmed(current, configBit.position) != programmed(wanted, configBit.position))
            return &configBit;
    }
    return nullptr;
}

const Lockout *lockoutOf(const ConfigByteDescription &memory, quint8 wanted)
{
    for (const Lockout &lockout : memory.lockouts) {
        const quint8 value = wanted & lockout.mask;
        if (std::find(lockout.safeValues.begin(), lockout.safeValues.end(), value) == lockout.safeValues.end())
            return &lockout;
    }
    return nullptr;
}

QStringList describeConfigByte(const ConfigByteDescription &memory, quint8 value)
{
    QStringList lines{
        QStringLiteral("%1: 0x%2").arg(memory.name, hexText(value, 2))};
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
