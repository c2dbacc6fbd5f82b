#pragma once

#include "core/lines.h"
#include "link/chipid.h"
#include "link/configbits.h"

#include <QString>

#include <optional>

// The rules of changing a chip that the window and the command line both
// follow. They report what happened as values and raise only what the
// lines raise (LinesLost, WaitRanOut); each front makes its own words of
// the outcome: boxes and panels, or lines and exit codes.

// Whether a file built for a chip (an ELF file names it) is for another
// chip than this one.
bool builtForAnother(const ChipDescription &chip, const QString &builtFor);

// Whether the chip's lock (mode 3, where the chip reports it) keeps the
// memory ("flash", "EEPROM") from being read back, in its own frame: the
// reason, or nothing.
std::optional<QString> readLockedReason(Lines &lines, const ChipDescription &chip, const QString &memory);

// Why a lock write needs a chip erase first, read in its own frame: the
// lock bits it would have to clear ("would clear LB1 (the chip's lock
// byte reads 0xFD)"); nothing when it needs none. A chip that cannot
// report its lock bits may be in mode 2, since it would hide its
// signature in mode 3: a write that decides LB1 unprogrammed may have to
// clear it.
std::optional<QString> lockClearingReason(Lines &lines, const ChipDescription &chip, const LockWrite &write);

// Why a fuse value is not written: it would shut the adapter out (unless
// the user insists), or change a bit serial programming cannot change.
struct FuseRefusal {
    const Lockout *lockout = nullptr;
    const ConfigBit *untouchable = nullptr;
};
// Checks the value against the fuse byte the chip holds now, before
// anything is written.
std::optional<FuseRefusal> fuseWriteRefusal(Lines &lines, const ConfigByteDescription &fuse, quint8 value, bool insist);

// What a lock or fuse byte write left in the chip.
struct ConfigWriteOutcome {
    // A fuse that takes effect at the next power-up reads its old value
    // until then: it is not read back.
    bool takesEffectAtPowerUp = false;
    std::optional<quint8> readBack;  // nothing where the chip cannot report it
    bool held = true;                // the chip holds what was written, in the bits it has
    // A lock in mode 3 on a chip that cannot report its lock bits is
    // checked by its signature, which it hides once locked.
    bool signatureStillShown = false;
};
// Writes the fuse byte and reads it back where the chip reports it.
ConfigWriteOutcome writeFuseChecked(Lines &lines, const ConfigByteDescription &fuse, quint8 value);
// Writes the lock bits and reads them back; where the chip cannot report
// them, a write of mode 3 is checked by identifying the chip again.
ConfigWriteOutcome writeLockChecked(Lines &lines, const ConfigByteDescription &lock, const LockWrite &write);

// An erase that unlocks a locked chip, and the chip it then shows.
struct UnlockOutcome {
    QString erased;     // the memories the erase took, lock bits included
    ChipIdentity chip;  // as identified after the erase
};
UnlockOutcome eraseToUnlock(Lines &lines, const ChipIdentity &locked);
