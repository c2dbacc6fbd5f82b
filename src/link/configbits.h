#pragma once

#include "core/lines.h"
#include "link/isp.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

// Lock bits and fuse bits: memories of one byte each. A bit reads 0 when
// it is programmed and 1 when it is not, as the datasheets count them.
// The byte's value has each bit where the write instruction takes it
// (byte 2 of 1010 1100 ...); the other bits are 1.

struct ConfigBit {
    QString name;
    int position = 0;       // in the value, and in byte 2 of the write
    int readPosition = -1;  // in byte 4 of the read; -1: it cannot be read serially
    QString meaning;        // what programming it does
    bool programmedAtFactory = false;
    bool writable = true;  // false: serial programming can never change it (SPIEN)
};

// Fuse values that would shut a serial-programming adapter out of the
// chip: the bits looked at, the values of them that keep it in, and what
// any other value does.
struct Lockout {
    quint8 mask = 0;
    std::vector<quint8> safeValues;
    QString consequence;
};

struct ConfigByteDescription {
    QString name;  // "lock", "fuse"; "low", "high", "extended", "calibration"
    // The write is 1010 1100 and byte 2: on the AT90S chips and the
    // ATmega103 writeBase with each bit of the value at its position (every
    // writable bit 0 in writeBase); on the paged-protocol chips writeBase alone
    // (1110 0000 for the lock bits, 1010 0000 for the low fuses, ...) and
    // the whole value in byte 4.
    quint8 writeBase = 0xFF;
    bool valueInByte4 = false;
    bool writable = true;                   // false: no serial write (a calibration byte)
    std::optional<quint8> readInstruction;  // byte 1 of the read; none: no serial read
    quint8 readByte2 = 0x00;                // 0000 1000 selects the high and the extended fuses
    quint8 readByte3 = 0x00;                // which calibration byte
    std::vector<ConfigBit> bits;
    qint32 writeWaitMs = 0;
    IspProtocol protocol;
    std::vector<Lockout> lockouts;
    // A new value takes effect, and reads back, only after the target's
    // supply has been switched off and on.
    bool takesEffectAtPowerUp = false;

    bool readable() const { return readInstruction.has_value(); }
    quint8 writableMask() const;
    quint8 namedMask() const;  // the bits the byte has
    // Whether two values agree in every bit the byte has (the others read 1
    // whatever was written).
    bool sameBits(quint8 a, quint8 b) const { return ((a ^ b) & namedMask()) == 0; }
    quint8 factoryValue() const;
    const ConfigBit *bit(const QString &name) const;  // any capitalisation; nullptr when none
};

// The lock modes every chip here has, by the bits LB1 and LB2.
struct LockMode {
    int mode;
    QString meaning;
};
const std::vector<LockMode> &lockModes();
// The lock byte's value for a mode (1 to 3), and the mode a value gives.
quint8 lockValue(const ConfigByteDescription &lock, int mode);
int lockModeOf(const ConfigByteDescription &lock, quint8 value);
// The mode a lock byte sets; nothing for LB2 programmed without LB1, which
// the datasheets give no mode.
std::optional<int> writtenLockMode(const ConfigByteDescription &lock, quint8 value);
// The mode of a lock byte in avr-libc's layout by its bits 0 (LB1) and 1
// (LB2), as writtenLockMode gives it; LB_MODE_3 is 0xFC on every chip.
std::optional<int> lockModeOfLibcByte(quint8 value);
// A byte in avr-libc's layout, as LOCKBITS puts it into an ELF file, as
// the chip's write takes it: avr-libc has LB1, LB2, BLB01, BLB02, BLB11
// and BLB12 at bits 0 to 5 on every chip (the paged-protocol chips' own layout),
// the AT90S chips and the ATmega103 have LB1 at bit 1 and LB2 at bit 2.
// Bits the chip does not have are left out.
quint8 lockByteOfLibcByte(const ConfigByteDescription &lock, quint8 value);
// What follows a lock write, as the question before it says it.
QString lockConsequence(int mode);

// A section of the flash that boot lock bits guard: BLBx1 keeps SPM from
// writing to it, BLBx2 keeps LPM in the other section from reading it.
// Their modes (1 to 4) are the datasheets' Boot Lock Bit Protection Modes.
struct BootLockSection {
    const ConfigBit *spmBit;
    const ConfigBit *lpmBit;
    QString name;   // "application section"
    QString other;  // "boot loader section"
    int mode(quint8 value) const;
    QString meaning(int mode) const;
};
// The sections whose boot lock bits the chip has; none on a chip without
// a boot loader section.
std::vector<BootLockSection> bootLockSections(const ConfigByteDescription &lock);

// A lock write: the byte as the chip's write takes it (the other bits 1),
// and the bits it decides. A bit it leaves undecided is written 1, which
// keeps it as the chip has it: a write programs lock bits, only a chip
// erase clears them.
struct LockWrite {
    quint8 value = 0xFF;
    quint8 decided = 0x00;
    bool programsAny() const { return (~value & decided) != 0; }
    // Whether a byte the chip reads holds what the write decided.
    bool heldBy(quint8 read) const { return ((read ^ value) & decided) == 0; }
};
// A mode alone: LB1 and LB2 decided, boot lock bits kept.
LockWrite lockModeWrite(const ConfigByteDescription &lock, int mode);
// A byte given whole: every bit the chip has decided; the others ignored.
LockWrite wholeLockByte(const ConfigByteDescription &lock, quint8 value);
// "mode 3 (...)", and the mode of each section whose boot lock bits are
// programmed ("; boot loader section: boot lock mode 3 (...)").
QString lockText(const ConfigByteDescription &lock, quint8 value);

// Reads the byte in its own programming-mode frame; nothing when the chip
// cannot report it.
std::optional<quint8> readConfigByte(Lines &lines, const ConfigByteDescription &memory);
// Writes the byte's writable bits in their own frame and waits the write
// time, or polls RDY/BSY where the chip has it (see waitUntilReady),
// before RESET is released.
void writeConfigByte(Lines &lines, const ConfigByteDescription &memory, quint8 value);

// The first bit a write of `wanted` over `current` would change that
// serial programming may not touch; nullptr when there is none.
const ConfigBit *untouchableChange(const ConfigByteDescription &memory, quint8 current, quint8 wanted);

// The first lockout a write of `wanted` would set off; nullptr when none.
const Lockout *lockoutOf(const ConfigByteDescription &memory, quint8 wanted);

// "0xF9" with each bit named: "LB1=0 (programmed) ...", one line per bit.
QStringList describeConfigByte(const ConfigByteDescription &memory, quint8 value);
