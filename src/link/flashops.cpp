/*
 * Reads, verifies and writes the flash word by word from a FlashGrid or any NamedWords source.
 * Planning is kept apart from writing. planFlashWrite clips the named ranges to lastAddress, drops
 * the blank tail by the end trigger, and on paged chips widens each range to whole pages.
 * writeFlashPlan then loads every word of the loaded ranges as two byte writes and issues a page
 * write at each page's last word. Verifying reads each word and compares its hex text with the
 * text wanted. A read fills the grid and empties the unread cells if the device is lost.
 */
#include "link/flashops.h"

#include "buffer/flashgrid.h"
#include "buffer/flashimage.h"
#include "buffer/hexword.h"
#include "core/delay.h"
#include "link/isp.h"
#include "link/memory.h"
#include "link/stepcounter.h"

#include <algorithm>

namespace {

quint8 highByte(qint32 value)
{
    return quint8(value >> 8);
}

quint8 lowByte(qint32 value)
{
    return quint8(value);
}

quint16 readWord(Lines &lines, qint32 address)
{
    // The description is built once and shared by every call. Addresses are word addresses.
    static const MemoryDescription flash = flashMemory(FlashImage::WordCount);
    return readUnit(lines, flash, address);
}

// Write Program Memory for the high or the low byte of a word.
void writeFlashByte(Lines &lines, bool high, qint32 address, qint32 value)
{
    using namespace IspInstruction;
    // The word address fills bytes 2 and 3, and the chosen byte of the value goes in byte 4.
    AVR_SEND_BYTES(lines, high ? WriteFlashHigh : WriteFlashLow, highByte(address), lowByte(address),
                   high ? highByte(value) : lowByte(value));
}

// Programs the page buffer into the page that holds the given word.
void writePage(Lines &lines, qint32 address, const FlashWriteSettings &settings)
{
    using IspInstruction::WriteFlashPage;
    // For example, with pageWords 32, word 0x45 gives page start 0x40.
    const qint32 pageStart = address - address % settings.pageWords;
    AVR_SEND_BYTES(lines, WriteFlashPage, highByte(pageStart), lowByte(pageStart), 0x00);
    waitUntilReady(lines, settings.protocol, settings.pageWriteWaitMs,
                   QStringLiteral("the page write at ") + hexText(quint32(pageStart), 4));
}

// An erased flash word. Unnamed words are loaded as this value, so they program no bit.
constexpr quint16 Blank = 0xFFFF;

quint16 wantedWord(const NamedWords &words, qint32 address)
{
    return words(address).value_or(Blank);
}

// The named words up to the one the end trigger ends the write before.
WordRanges cutByEndTrigger(const WordRanges &named, const NamedWords &words, quint8 maxBlankRun)
{
    // The image's last word that is not blank.
    auto range = named.rbegin();
    qint32 lastImageWord = -1;
    // Scans from the last range backward and stops at the first word that is not blank. It stays
    // -1 if every named word is blank, and then every range below is cut.
    for (; range != named.rend() && lastImageWord < 0; ++range) {
        for (qint32 at = range->last; at >= range->first && lastImageWord < 0; --at)
            lastImageWord = wantedWord(words, at) != Blank ? at : -1;
    }
    // Then up to maxBlankRun - 1 blank words, wherever they are named.
    WordRanges kept;
    // With maxBlankRun 20, 19 blanks are kept, and the 20th would end the write.
    qint32 blanksLeft = maxBlankRun - 1;
    for (const WordRange &whole : named) {
        // Every word after lastImageWord is blank, so a range ending at or before it holds no
        // trailing blanks and is kept whole.
        if (whole.last <= lastImageWord) {
            kept.push_back(whole);
            continue;
        }
        const qint32 first = qMax(whole.first, lastImageWord + 1);
        // For example, with lastImageWord 0x10, range 0x08-0x30 and 19 blanks left: first is 0x11,
        // take is min(19, 32) = 19, and 0x08-0x23 is kept.
        const qint32 take = qMin(blanksLeft, whole.last - first + 1);
        // A range that crosses lastImageWord is kept at least up to that word. A range wholly
        // after it is dropped once no blanks remain.
        if (whole.first <= lastImageWord || take > 0)
            kept.push_back({whole.first, first + take - 1});
        blanksLeft -= take;
    }
    return kept;
}

WordRanges namedCells(const FlashGrid &grid, qint32 lastAddress)
{
    // A cell names a word only when its text is not empty.
    return rangesWhere(0, lastAddress, [&grid](qint32 address) { return !grid.wordText(address).isEmpty(); });
}

// Reads each word of the ranges and compares its hex word text with the
// text wanted there, exactly.
QStringList verifyRanges(Lines &lines, const WordRanges &ranges, MemoryProgress &progress, const IspProtocol &protocol,
                         const std::function<QString(qint32)> &wantedText)
{
    StepCounter steps(progress, MemoryOperation::Verify, wordCount(ranges));
    QStringList differences;
    enterProgrammingMode(lines, protocol);
    bool stopped = false;
    // stopped is checked in both loops, so a stop ends the whole verify.
    for (auto range = ranges.begin(); range != ranges.end() && !stopped; ++range) {
        for (qint32 address = range->first; address <= range->last && !stopped; ++address) {
            const quint16 word = readWord(lines, address);
            throwIfLost(lines);
            const QString chipText = hexWordText(word);
            const QString wanted = wantedText(address);
            // Compares text, so a cell written in another letter case or with other padding counts
            // as a difference even if its value matches.
            if (chipText != wanted)
                differences << differenceLine(address, chipText, wanted);
            stopped = steps.done(address, word);
        }
    }
    return endVerify(lines, progress, differences);
}

}  // namespace

NamedWords namedWordsOf(const FlashGrid &grid)
{
    return [&grid](qint32 address) -> std::optional<quint16> {
        const QString text = grid.wordText(address);
        if (text.isEmpty())
            return std::nullopt;
        // Non-empty cell text is taken as hex through HexToWord.
        return quint16(HexToWord(text));
    };
}

NamedWords namedWordsOf(const FlashImage &image)
{
    return [&image](qint32 address) -> std::optional<quint16> {
        // Addresses outside the image, or words it leaves unset, name nothing.
        if (address < 0 || address >= FlashImage::WordCount || !image.hasWord(address))
            return std::nullopt;
        return image.word(address);
    };
}

QString FlashWritePlan::text() const
{
    const qint32 words = wordCount(written);
    QString text = words == 1 ? QStringLiteral("1 word") : QStringLiteral("%1 words").arg(words);
    if (pages > 0)
        text += pages == 1 ? QStringLiteral(" in 1 page") : QStringLiteral(" in %1 pages").arg(pages);
    if (words > 0)
        text += QStringLiteral(" (%1)").arg(rangesText(written));
    if (leftOut > 0)
        text += QStringLiteral(", %1 FFFF %2 at the end left out by the end trigger")
                    .arg(leftOut)
                    .arg(leftOut == 1 ? QStringLiteral("word") : QStringLiteral("words"));
    return text;
}

FlashWritePlan planFlashWrite(const WordRanges &named, const NamedWords &words, const FlashWriteSettings &settings,
                              qint32 lastAddress)
{
    WordRanges within;
    for (const WordRange &range : named) {
        if (range.first <= lastAddress)
            within.push_back({range.first, qMin(range.last, lastAddress)});
    }
    FlashWritePlan plan;
    // The end trigger works unless programAll is set or maxBlankRun is 0.
    const bool endTriggered = !settings.programAll && settings.maxBlankRun > 0;
    plan.written = endTriggered ? cutByEndTrigger(within, words, settings.maxBlankRun) : within;
    // Words past lastAddress were already removed from within, so leftOut counts only the blanks
    // the end trigger dropped.
    plan.leftOut = wordCount(within) - wordCount(plan.written);
    const qint32 pageWords = settings.pageWords;
    if (pageWords <= 0) {
        plan.loaded = plan.written;
        return plan;
    }
    for (const WordRange &range : plan.written) {
        // For example, with pageWords 32, range 0x05-0x45 widens to 0x00-0x5F, capped at
        // lastAddress.
        const qint32 first = range.first - range.first % pageWords;
        const qint32 last = qMin(lastAddress, range.last - range.last % pageWords + pageWords - 1);
        // Ranges come in address order. One that starts inside the page span already loaded
        // extends it, so no page is loaded twice.
        if (!plan.loaded.empty() && first <= plan.loaded.back().last)
            plan.loaded.back().last = last;
        else
            plan.loaded.push_back({first, last});
    }
    for (const WordRange &range : plan.loaded)
        plan.pages += (range.words() + pageWords - 1) / pageWords;
    return plan;
}

FlashWritePlan planGridWrite(const FlashGrid &grid, qint32 lastAddress, const FlashWriteSettings &settings)
{
    return planFlashWrite(namedCells(grid, lastAddress), namedWordsOf(grid), settings, lastAddress);
}

void AVR_READ_FLASH(Lines &lines, FlashGrid &grid, MemoryProgress &progress, qint32 lastAddress,
                    const IspProtocol &protocol)
{
    StepCounter steps(progress, MemoryOperation::Read, lastAddress + 1);
    // Sizes the grid to words 0 to lastAddress before any word is read.
    grid.generateGrid(lastAddress);
    enterProgrammingMode(lines, protocol);
    for (qint32 address = 0; address <= lastAddress; ++address) {
        const quint16 word = readWord(lines, address);
        const QString lostReason = lines.lost();
        // Loss is checked before the word is stored, so a word read over a gone device never
        // reaches the grid.
        if (!lostReason.isEmpty()) {
            // Nothing in the grid may pretend to come from the chip.
            for (qint32 unread = address; unread <= lastAddress; ++unread)
                grid.setWordText(unread, QString());
            throw LinesLost(lostReason);
        }
        grid.setWordText(address, hexWordText(word));
        if (steps.done(address, word))
            break;
    }
    leaveProgrammingMode(lines);
    throwIfLost(lines);
}

QStringList verifyFlashWords(Lines &lines, const NamedWords &words, const WordRanges &ranges, MemoryProgress &progress,
                             const IspProtocol &protocol)
{
    return verifyRanges(lines, ranges, progress, protocol,
                        [&words](qint32 address) { return hexWordText(wantedWord(words, address)); });
}

QStringList AVR_VERIFY_FLASH(Lines &lines, const FlashGrid &grid, MemoryProgress &progress, qint32 lastAddress,
                             const IspProtocol &protocol)
{
    return verifyRanges(lines, namedCells(grid, lastAddress), progress, protocol,
                        [&grid](qint32 address) { return grid.wordText(address); });
}

void writeFlashPlan(Lines &lines, const NamedWords &words, const FlashWritePlan &plan, MemoryProgress &progress,
                    const FlashWriteSettings &settings)
{
    const bool paged = settings.pageWords > 0;
    const bool highFirst = !paged;  // a paged chip needs the low byte of a word first
    // A page load keeps no chip busy; a chip that reports its busy time is
    // waited for only where it has one.
    const qint32 byteWaitMs = paged && settings.protocol.readyPolled ? 0 : settings.writeWaitMs;
    StepCounter steps(progress, MemoryOperation::Write, wordCount(plan.loaded));
    enterProgrammingMode(lines, settings.protocol);
    bool stopped = false;
    for (auto range = plan.loaded.begin(); range != plan.loaded.end() && !stopped; ++range) {
        qint32 pageLoaded = -1;  // a word loaded into a page not yet written
        for (qint32 address = range->first; address <= range->last && !stopped; ++address) {
            const quint16 value = wantedWord(words, address);
            // highFirst sends the high byte first byte by byte, and the low byte first with pages.
            writeFlashByte(lines, highFirst, address, value);
            Delay(byteWaitMs);
            writeFlashByte(lines, !highFirst, address, value);
            throwIfLost(lines);
            Delay(byteWaitMs);
            pageLoaded = address;
            // A page is complete at its last word: with pageWords 32, word 0x1F triggers the write
            // of page 0x00.
            if (paged && (address + 1) % settings.pageWords == 0) {
                writePage(lines, address, settings);
                pageLoaded = -1;
            }
            // Progress counts loaded words, padding included, to match wordCount(plan.loaded).
            stopped = steps.done(address, value);
        }
        // A page the range or a stop ended within.
        if (paged && pageLoaded >= 0)
            writePage(lines, pageLoaded, settings);
    }
    leaveProgrammingMode(lines);
    throwIfLost(lines);
}

void AVR_WRITE_FLASH(Lines &lines, const FlashGrid &grid, MemoryProgress &progress, qint32 lastAddress,
                     const FlashWriteSettings &settings)
{
    // The grid's words come from the same source for the plan and the write, so the bytes loaded
    // match the plan.
    writeFlashPlan(lines, namedWordsOf(grid), planGridWrite(grid, lastAddress, settings), progress, settings);
}
