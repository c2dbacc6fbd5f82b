#include "session/chiprules.h"

#include "buffer/hexword.h"
#include "link/chiptable.h"
#include "link/isp.h"

#include <QCoreApplication>

bool builtForAnother(const ChipDescription &chip, const QString &builtFor)
{
    return !builtFor.isEmpty() && !chipAnswersTo(chip, builtFor);
}

std::optional<FuseRefusal> fuseWriteRefusal(Lines &lines, const ConfigByteDescription &fuse, quint8 value, bool insist)
{
    if (const Lockout *lockout = lockoutOf(fuse, value); lockout && !insist)
        return FuseRefusal{.lockout = lockout};
    const quint8 current = readConfigByte(lines, fuse).value_or(fuse.factoryValue());
    throwIfLost(lines);
    if (const ConfigBit *untouchable = untouchableChange(fuse, current, value))
        return FuseRefusal{.untouchable = untouchable};
    return std::nullopt;
}

ConfigWriteOutcome writeFuseChecked(Lines &lines, const ConfigByteDescription &fuse, quint8 value)
{
    writeConfigByte(lines, fuse, value);
    throwIfLost(lines);
    ConfigWriteOutcome outcome;
    outcome.takesEffectAtPowerUp = fuse.takesEffectAtPowerUp;
    if (outcome.takesEffectAtPowerUp)
        return outcome;
    outcome.readBack = readConfigByte(lines, fuse);
    throwIfLost(lines);
    outcome.held = !outcome.readBack || fuse.sameBits(*outcome.readBack, value);
    return outcome;
}

ConfigWriteOutcome writeLockChecked(Lines &lines, const ConfigByteDescription &lock, const LockWrite &write)
{
    writeConfigByte(lines, lock, write.value);
    const std::optional<quint8> readBack = readConfigByte(lines, lock);
    throwIfLost(lines);
    ConfigWriteOutcome outcome;
    outcome.readBack = readBack;
    outcome.held = !readBack || write.heldBy(*readBack);
    if (!readBack && lockModeOf(lock, write.value) == 3) {
        outcome.signatureStillShown = !AVR_CHIP(lines).locked;
        throwIfLost(lines);
    }
    return outcome;
}

UnlockOutcome eraseToUnlock(Lines &lines, const ChipIdentity &locked)
{
    UnlockOutcome outcome{.erased = erasedMemoriesOf(lines, locked, true).text, .chip = {}};
    AVR_ERASE(lines, locked.eraseWaitMs, locked.protocol);
    throwIfLost(lines);
    outcome.chip = AVR_CHIP(lines);
    throwIfLost(lines);
    return outcome;
}

std::optional<QString> readLockedReason(Lines &lines, const ChipDescription &chip, const QString &memory)
{
    const std::optional<quint8> lock = readConfigByte(lines, chip.lock);
    if (lock && lockModeOf(chip.lock, *lock) == 3)
        return QCoreApplication::translate("ChipRules", "the chip is locked (mode 3), so its %1 cannot be read back")
            .arg(memory);
    return std::nullopt;
}

std::optional<QString> lockClearingReason(Lines &lines, const ChipDescription &chip, const LockWrite &write)
{
    const std::optional<quint8> current = readConfigByte(lines, chip.lock);
    const quint8 cleared = write.value & ~current.value_or(lockValue(chip.lock, 2)) & write.decided;
    QStringList names;
    for (const ConfigBit &lockBit : chip.lock.bits) {
        if ((cleared >> lockBit.position) & 1)
            names << lockBit.name;
    }
    if (names.isEmpty())
        return std::nullopt;
    if (!current)
        return QCoreApplication::translate(
                   "ChipRules", "may have to clear %1: the %2 cannot report its lock bits and may be in mode 2")
            .arg(names.join(QStringLiteral(", ")), chip.name);
    return QCoreApplication::translate("ChipRules", "would clear %1 (the chip's lock byte reads 0x%2)")
        .arg(names.join(QStringLiteral(", ")), hexText(*current, 2));
}
