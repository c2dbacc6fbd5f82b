#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class FlashGrid;
class Lines;

// Where a flash operation reports to while it runs: the progress text
// (status panel 2) and one pass of the window's pending messages per word,
// so that the window repaints and shows the progress.
class FlashProgress {
public:
    virtual ~FlashProgress() = default;
    virtual void showProgress(const QString &text) = 0;
    virtual void processEvents() = 0;
    // Asked after each word: true ends the operation there (it leaves
    // programming mode as at its end; a verify then reports no result).
    virtual bool stopRequested() const { return false; }
};

// What a flash write is told when it starts; it keeps these to its end,
// whatever the settings become while it runs.
struct FlashWriteSettings {
    // The end trigger: unless programAll is set or maxBlankRun is 0, the
    // maxBlankRun-th blank word (0xFFFF or 0x0000) in a row ends the write
    // before that word, when no other word follows it in the grid; so the
    // blank tail of an image is not written, and the rest of it always is.
    quint8 maxBlankRun = 20;
    bool programAll = false;
    quint8 writeWaitMs = 6;  // after each flash byte
    // A chip that programs its flash in pages of pageWords words (0: byte
    // by byte) is busy for up to pageWriteWaitMs after each page write.
    qint32 pageWords = 0;
    qint32 pageWriteWaitMs = 0;
};

// The flash operations over the words 0 to lastAddress, each in its own
// programming-mode frame on the given lines (also when lastAddress is
// below 0 and no word is handled). The lines must stay open until the
// operation returns. Each starts with an empty progress text, so that no
// earlier "verify ok" stands while it runs.
// After each word, and at the end, each asks the lines whether their device
// is gone; if so it ends there and raises LinesLost, and a word handled
// over the gone device is neither shown as progress nor taken as the
// chip's.

// Sizes the grid for lastAddress, then reads every word into its cell
// ("R:0000: 940C" as progress). When the device goes away, the words read
// before stay and the cells of the rest are left empty.
void AVR_READ_FLASH(Lines &lines, FlashGrid &grid, FlashProgress &progress, qint32 lastAddress);

// Compares each chip word's hex word text with its cell's text, exactly
// and case-sensitively ("V:" progress). Gives one line "address;chip
// word;cell text" per difference; when there is none the progress shows
// "verify ok". The grid is not changed.
QStringList AVR_VERIFY_FLASH(Lines &lines, const FlashGrid &grid, FlashProgress &progress, qint32 lastAddress);

// Writes each cell's word (HexToWord of its text), waiting after each
// byte ("W:" progress), up to the end trigger. Byte by byte the high byte
// goes first. With pages the low byte is loaded first, as paged chips
// require; each page is written, followed by the page write wait, once its
// last word is loaded, and so is the page of the last word loaded when the
// end trigger or the end of the flash ends the write.
void AVR_WRITE_FLASH(Lines &lines, const FlashGrid &grid, FlashProgress &progress, qint32 lastAddress,
                     const FlashWriteSettings &settings);
