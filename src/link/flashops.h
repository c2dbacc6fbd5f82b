#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class FlashGrid;

// Where a flash operation reports to while it runs: the progress text
// (status panel 2) and one pass of the window's pending messages per word,
// so that the window repaints and shows the progress.
class FlashProgress {
public:
    virtual ~FlashProgress() = default;
    virtual void showProgress(const QString &text) = 0;
    virtual void processEvents() = 0;
};

// The flash operations over the words 0 to lastAddress, each in its own
// programming-mode frame (also when lastAddress is below 0 and no word is
// handled). They read MaxFFFF, ProgrammAll and FlashWriteWait from the
// shared state.

// Sizes the grid for lastAddress, then reads every word into its cell
// ("R:0000: 940C" as progress).
void AVR_READ_FLASH(FlashGrid &grid, FlashProgress &progress, qint32 lastAddress);

// Compares each chip word's hex word text with its cell's text, exactly
// and case-sensitively ("V:" progress). Gives one line "address;chip
// word;cell text" per difference; when there is none the progress shows
// "verify ok". The grid is not changed.
QStringList AVR_VERIFY_FLASH(const FlashGrid &grid, FlashProgress &progress, qint32 lastAddress);

// Writes each cell's word (HexToWord of its text), high byte then low
// byte, waiting FlashWriteWait ms after each byte ("W:" progress). Unless
// ProgrammAll is set, the MaxFFFF-th blank word (0xFFFF or 0x0000) in a
// row ends the write before that word: the blank tail of an image is not
// written.
void AVR_WRITE_FLASH(const FlashGrid &grid, FlashProgress &progress, qint32 lastAddress);
