#include "session/chiprules.h"

#include "link/chiptable.h"
#include "link/isp.h"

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
