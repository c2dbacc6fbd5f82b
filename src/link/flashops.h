#pragma once

#include "buffer/wordranges.h"
#include "link/isp.h"
#include "link/progress.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

class FlashGrid;
class FlashImage;
class Lines;

// What a flash write is told when it starts; it keeps these to its end,
// whatever the settings become while it runs.
struct FlashWriteSettings {
    // The end trigger: unless programAll is set or maxBlankRun is 0, the
    // maxBlankRun-th blank word (0xFFFF) in a row after the image's last
    // other word ends the write before that word; so the blank tail of an
    // image is not written, and the rest of it always is. Only 0xFFFF is
    // blank: an erased chip holds it already, while a zero word left out (a
    // table of zeros at the image's end) would leave the chip wrong.
    quint8 maxBlankRun = 20;
    bool programAll = false;
    quint8 writeWaitMs = 6;  // after each flash byte
    // A chip that programs its flash in pages of pageWords words (0: byte
    // by byte) is busy for up to pageWriteWaitMs after each page write.
    qint32 pageWords = 0;
    qint32 pageWriteWaitMs = 0;
    IspProtocol protocol;
};

// The word a write or a verify wants at an address; nothing where the
// file or the grid names none.
using NamedWords = std::function<std::optional<quint16>(qint32 address)>;
// A grid cell left empty names nothing.
NamedWords namedWordsOf(const FlashGrid &grid);
NamedWords namedWordsOf(const FlashImage &image);

// What a flash write programs, and what it loads for it.
struct FlashWritePlan {
    WordRanges written;  // the named words programmed
    // On paged chips the whole pages that hold them, each word the
    // source does not name loaded as 0xFFFF (which programs no bit); byte
    // by byte the words written.
    WordRanges loaded;
    qint32 pages = 0;    // 0 byte by byte
    qint32 leftOut = 0;  // the named blank words the end trigger left out

    // The last word programmed; -1 when there is none.
    qint32 lastWritten() const { return written.empty() ? -1 : written.back().last; }
    // "284 words in 9 pages (0000-011B)", with the words the end trigger
    // left out.
    QString text() const;
};

// The one way the named words (in address order) become a write: cut by
// the end trigger, then held in pages. Words beyond lastAddress are never
// written.
FlashWritePlan planFlashWrite(const WordRanges &named, const NamedWords &words, const FlashWriteSettings &settings,
                              qint32 lastAddress);
// The write of a grid's words 0 to lastAddress: its cells that are not
// empty.
FlashWritePlan planGridWrite(const FlashGrid &grid, qint32 lastAddress, const FlashWriteSettings &settings);

// The flash operations, each in its own programming-mode frame on the
// given lines (also when no word is handled). The lines must stay open
// until the operation returns. Each tells the progress sink it has started
// first. After each word, and at the end, each asks the lines whether
// their device is gone; if so it ends there and raises LinesLost, and a
// word handled over the gone device is neither shown as progress nor taken
// as the chip's.

// Sizes the grid for lastAddress, then reads every word from 0 to
// lastAddress into its cell. When the device goes away, the words read
// before stay and the cells of the rest are left empty.
void AVR_READ_FLASH(Lines &lines, FlashGrid &grid, MemoryProgress &progress, qint32 lastAddress,
                    const IspProtocol &protocol = {});

// Compares each chip word in the ranges with the word wanted there
// (0xFFFF where none is named). Gives one line "address;chip word;wanted
// word" per difference; when there is none the sink hears verifyOk.
QStringList verifyFlashWords(Lines &lines, const NamedWords &words, const WordRanges &ranges, MemoryProgress &progress,
                             const IspProtocol &protocol = {});
// Compares the hex word text of each chip word from 0 to lastAddress
// whose cell is not empty with the cell's text, exactly and
// case-sensitively: "address;chip word;cell text" per difference. The
// grid is not changed.
QStringList AVR_VERIFY_FLASH(Lines &lines, const FlashGrid &grid, MemoryProgress &progress, qint32 lastAddress,
                             const IspProtocol &protocol = {});

// Loads and programs the plan's words, waiting after each byte; the
// progress counts the words loaded. Byte by byte the high byte goes first.
// With pages the low byte is loaded first, as paged chips require; each
// page is written, followed by the page write wait, once its last word is
// loaded, and so is a page left part loaded when the write stops. A page
// write the chip is still busy with when its polled wait runs out raises
// WaitRanOut.
void writeFlashPlan(Lines &lines, const NamedWords &words, const FlashWritePlan &plan, MemoryProgress &progress,
                    const FlashWriteSettings &settings);
// The grid's write, as planGridWrite plans it.
void AVR_WRITE_FLASH(Lines &lines, const FlashGrid &grid, MemoryProgress &progress, qint32 lastAddress,
                     const FlashWriteSettings &settings);
