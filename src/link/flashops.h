#pragma once

#include "link/isp.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

class FlashGrid;
class Lines;

enum class FlashOperation { Read, Verify, Write };

// One unit done (a flash word, an EEPROM byte): the operation, the unit's
// address and its value (as read from the chip, or as written), how many
// units the operation has handled so far and will handle at most, and the
// time since it started.
struct FlashStep {
    FlashOperation operation = FlashOperation::Read;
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
class FlashProgress {
public:
    virtual ~FlashProgress() = default;
    // Before the first word, also when there is none to handle.
    virtual void started(FlashOperation operation, qint32 total) = 0;
    virtual void wordDone(const FlashStep &step) = 0;
    // A verify that ran to its end found no difference.
    virtual void verifyOk() {}
    // Asked after each word: true ends the operation there (it leaves
    // programming mode as at its end; a verify then reports no result).
    virtual bool stopRequested() const { return false; }
};

// What a flash write is told when it starts; it keeps these to its end,
// whatever the settings become while it runs.
struct FlashWriteSettings {
    // The end trigger: unless programAll is set or maxBlankRun is 0, the
    // maxBlankRun-th blank word (0xFFFF) in a row ends the write
    // before that word, when no other word follows it in the grid; so the
    // blank tail of an image is not written, and the rest of it always is.
    quint8 maxBlankRun = 20;
    bool programAll = false;
    quint8 writeWaitMs = 6;  // after each flash byte
    // A chip that programs its flash in pages of pageWords words (0: byte
    // by byte) is busy for up to pageWriteWaitMs after each page write.
    qint32 pageWords = 0;
    qint32 pageWriteWaitMs = 0;
    IspProtocol protocol;
};

// The flash operations over the words 0 to lastAddress, each in its own
// programming-mode frame on the given lines (also when lastAddress is
// below 0 and no word is handled). The lines must stay open until the
// operation returns. Each tells the progress sink it has started first.
// After each word, and at the end, each asks the lines whether their device
// is gone; if so it ends there and raises LinesLost, and a word handled
// over the gone device is neither shown as progress nor taken as the
// chip's.

// Sizes the grid for lastAddress, then reads every word into its cell.
// When the device goes away, the words read
// before stay and the cells of the rest are left empty.
void AVR_READ_FLASH(Lines &lines, FlashGrid &grid, FlashProgress &progress, qint32 lastAddress,
                    const IspProtocol &protocol = {});

// Compares each chip word's hex word text with its cell's text, exactly
// and case-sensitively. Gives one line "address;chip word;cell text" per
// difference; when there is none the sink hears verifyOk. The grid is not
// changed.
QStringList AVR_VERIFY_FLASH(Lines &lines, const FlashGrid &grid, FlashProgress &progress, qint32 lastAddress,
                             const IspProtocol &protocol = {});

// Writes each cell's word (HexToWord of its text), waiting after each
// byte, up to the end trigger (the total it reports ends there too). Byte by byte the high byte
// goes first. With pages the low byte is loaded first, as paged chips
// require; each page is written, followed by the page write wait, once its
// last word is loaded, and so is the page of the last word loaded when the
// end trigger or the end of the flash ends the write. A page write the
// chip is still busy with when its polled wait runs out raises WaitRanOut.
void AVR_WRITE_FLASH(Lines &lines, const FlashGrid &grid, FlashProgress &progress, qint32 lastAddress,
                     const FlashWriteSettings &settings);
