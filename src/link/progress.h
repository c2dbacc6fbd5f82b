#pragma once

#include <QtGlobal>

enum class MemoryOperation { Read, Verify, Write };

// One unit done (a flash word, an EEPROM byte): the operation, the unit's
// address and its value (as read from the chip, or as written), how many
// units the operation has handled so far and will handle at most, and the
// time since it started.
struct ProgressStep {
    MemoryOperation operation = MemoryOperation::Read;
    qint32 address = 0;
    quint16 word = 0;
    qint32 done = 0;
    qint32 total = 0;
    qint64 elapsedNs = 0;

    int percent() const;
    // Estimated from the speed so far; -1 before there is one.
    qint64 secondsLeft() const;
};

// Where a flash or EEPROM operation reports to while it runs, as numbers:
// each sink (the window, the command line) makes its own texts of them.
class MemoryProgress {
public:
    virtual ~MemoryProgress() = default;
    // Before the first word, also when there is none to handle.
    virtual void started(MemoryOperation operation, qint32 total) = 0;
    virtual void wordDone(const ProgressStep &step) = 0;
    // A verify that ran to its end found no difference.
    virtual void verifyOk() {}
    // Asked after each word: true ends the operation there (it leaves
    // programming mode as at its end; a verify then reports no result).
    virtual bool stopRequested() const { return false; }
};
