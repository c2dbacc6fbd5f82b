#pragma once

#include "buffer/eepromimage.h"
#include "buffer/flashgrid.h"
#include "buffer/flashimage.h"
#include "link/chipid.h"
#include "link/configbits.h"
#include "link/flashops.h"
#include "session/chipsession.h"
#include "session/eepromkeep.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>

// " (the chip reads 0xF8: ...)" where a value given for a lock or fuse byte
// differs from what the chip reads only in bits the byte does not have;
// empty where they are the same.
QString unusedBitsNote(quint8 read, quint8 given);

// The chip operations of a run on an identified chip, each with its
// progress on err and its step line on steps; a difference, a refusal or a
// stop raises Failure.
class ChipOps {
public:
    ChipOps(ChipSession &session, std::FILE *err) : session_(session), err_(err) {}

    // Identifies the chip, prints it and stops unless it may be worked on:
    // no chip, lines that settle late, an unknown signature (unless force),
    // another chip than the one asked for (unless forceOverridesChipWanted).
    // A locked chip whose signature is hidden is unlocked by an erase when
    // unlockByErase is set, else the run stops; when a chip is named, it is
    // taken for that chip until checkThenUnlock, else erased here.
    struct Identify {
        QString portName;
        std::optional<QString> chipWanted;
        bool force = false;
        bool forceOverridesChipWanted = false;
        bool unlockByErase = false;
        bool readsChip = false;  // a locked chip cannot be read: no erase then
    };
    void identify(const Identify &how);
    // Runs the checks that can refuse, and then the erase that unlocks a
    // chip taken for the one named, which must then show itself as that
    // chip: every refusal comes before the first change to the chip. A
    // refusal after an unlocking erase says so.
    void checkThenUnlock(const std::function<void()> &checks);
    // The chip the session identified: the one named while a locked chip
    // hides its signature, until the erase that unlocks it.
    const ChipIdentity &chip() const;
    bool unlocked() const { return unlocked_; }
    // A file built for another chip stops the run unless force.
    void checkBuiltFor(const QString &builtFor, const QString &path, bool force) const;
    // Words beyond the chip's flash stop the run before anything is erased
    // or written.
    void checkFitsFlash(const FlashImage &image, const QString &path) const;
    void checkFitsEeprom(const EepromImage &image, const QString &path) const;

    // The options a refusal names as the way on: the long ones unless the
    // run takes the avrdude-style line's.
    struct OptionNames {
        QString force = QStringLiteral("--force");
        QString erase = QStringLiteral("--erase");
    };
    void setOptionNames(OptionNames names) { options_ = std::move(names); }
    void setQuiet(bool quiet) { quiet_ = quiet; }
    void setSteps(std::FILE *steps) { steps_ = steps; }  // nullptr: no step lines
    void step(const QString &text) const;

    qint32 readFlash(FlashGrid &grid);
    void erase();
    // The words an image names, or with programAll every word of the
    // chip, the words it does not name as 0xFFFF.
    FlashWritePlan writeFlash(const FlashImage &image, const FlashWriteSettings &settings);
    // The words an image names, or every word of the chip.
    void verifyFlash(const FlashImage &against, bool wholeChip);
    qint32 readEeprom(EepromImage &image);
    qint32 writeEeprom(const EepromImage &image);
    // The EEPROM read to be kept through an erase; a chip whose lock keeps
    // it from being read is refused, option naming what asked for it.
    qint32 keepEeprom(EepromImage &kept, const QString &option);
    // The bytes kept through an erase go back even when a stop was asked
    // for: they exist nowhere else.
    qint32 writeBackEeprom(const EepromImage &kept);
    void verifyEeprom(const EepromImage &against);
    // An ELF file's fuse byte of this index as the chip's write takes it:
    // moved from avr-libc's layout where the chip's differs. A bit the
    // serial byte lacks that is not at avr-libc's default stops the run
    // unless force.
    quint8 serialFuseByte(size_t index, quint8 elfValue, const QString &option, bool force) const;
    // A value that would shut the adapter out is refused, with what it
    // does, unless force.
    void checkFuseWrite(const ConfigByteDescription &fuse, quint8 value, const QString &option, bool force);
    // Writes and reads back where the chip reports it.
    void writeFuse(const ConfigByteDescription &fuse, quint8 value);
    // A lock write checked before anything is erased or written: one that
    // would clear lock bits is refused unless the run erases first; option
    // names the write in the refusal ("--lock 1").
    void checkLockWrite(const LockWrite &write, const QString &option, bool erasesFirst);
    // Writes, and reads back where the chip reports its lock bits; an AT90S
    // chip that cannot shows mode 3 by its signature.
    void setLock(const LockWrite &write);
    // The lock or a fuse byte; refused where the chip cannot report it.
    quint8 readConfig(const ConfigByteDescription &memory);
    void printConfig(const ConfigByteDescription &memory, quint8 value) const;

private:
    // Each part of keeping the EEPROM with its progress; done takes the
    // bytes it went through.
    ShowEepromStep eepromSteps(qint32 &done) const;
    // What a flash write or verify of the image covers.
    WordRanges flashRanges(const FlashImage &image, bool wholeChip) const;
    void checkFound();
    // A chip locked against reading reads as erased: a read or verify says so instead.
    void refuseIfReadLocked(const QString &memory) const;
    void unlock();
    void refuseAfterUnlock(const std::function<void()> &work);

    ChipSession &session_;
    std::FILE *err_;
    std::FILE *steps_ = stdout;
    bool quiet_ = false;
    Identify how_;
    bool unlocked_ = false;
    bool unlockPending_ = false;
    OptionNames options_;
};
