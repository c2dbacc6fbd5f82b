#include "link/flashops.h"

#include "buffer/flashgrid.h"
#include "buffer/flashimage.h"
#include "buffer/hexword.h"
#include "core/delay.h"
#include "link/isp.h"
#include "link/memory.h"
#include "link/stepcounter.h"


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
    static const MemoryDescription flash = flashMemory(FlashImage::WordCount);
    return readUnit(lines, flash, address);
}

// Write Program Memory for the high or the low byte of a word.
void writeFlashByte(Lines &lines, bool high, qint32 address, qint32 value)
{
    using namespace IspInstruction;
    AVR_SEND_BYTES(lines, high ? WriteFlashHigh : WriteFlashLow, highByte(address), lowByte(address),
                   high ? highByte(value) : lowByte(value));
}

// Programs the page buffer into the page that holds the given word.
void writePage(Lines &lines, qint32 address, const FlashWriteSettings &settings)
{
    using IspInstruction::WriteFlashPage;
    const qint32 pageStart = address - address % settings.pageWords;
    AVR_SEND_BYTES(lines, WriteFlashPage, highByte(pageStart), lowByte(pageStart), 0x00);
    waitUntilReady(lines, settings.protocol, settings.pageWriteWaitMs,
                   QStringLiteral("the page write at ") + hexText(quint32(pageStart), 4));
}

} // namespace

void AVR_READ_FLASH(Lines &lines, FlashGrid &grid, FlashProgress &progress, qint32 lastAddress,
                    const IspProtocol &protocol)
{
    StepCounter steps(progress, FlashOperation::Read, lastAddress + 1);
    grid.generateGrid(lastAddress);
    enterProgrammingMode(lines, protocol);
    for (qint32 address = 0; address <= lastAddress; ++address) {
        const quint16 word = readWord(lines, address);
        const QString lostReason = lines.lost();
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

QStringList AVR_VERIFY_FLASH(Lines &lines, const FlashGrid &grid, FlashProgress &progress, qint32 lastAddress,
                             const IspProtocol &protocol)
{
    StepCounter steps(progress, FlashOperation::Verify, lastAddress + 1);
    QStringList differences;
    enterProgrammingMode(lines, protocol);
    for (qint32 address = 0; address <= lastAddress; ++address) {
        const quint16 word = readWord(lines, address);
        throwIfLost(lines);
        const QString chipText = hexWordText(word);
        const QString cellText = grid.wordText(address);
        if (cellText != chipText)
            differences << differenceLine(address, chipText, cellText);
        if (steps.done(address, word))
            break;
    }
    return endVerify(lines, progress, differences);
}

void AVR_WRITE_FLASH(Lines &lines, const FlashGrid &grid, FlashProgress &progress, qint32 lastAddress,
                     const FlashWriteSettings &settings)
{
    const bool paged = settings.pageWords > 0;
    const bool highFirst = !paged;  // a paged chip needs the low byte of a word first
    // Only 0xFFFF is blank: an erased chip holds it already, while a zero
    // word left out (a table of zeros at the image's end) leaves it wrong.
    const auto blank = [&grid](qint32 at) { return HexToWord(grid.wordText(at)) == 0xFFFF; };
    // The end trigger skips only the blank tail: a run of blank words with
    // image words after it (zero tables, NOPs) is written like any other.
    const bool endTriggered = !settings.programAll && settings.maxBlankRun > 0;
    qint32 lastImageWord = -1;
    for (qint32 at = lastAddress; endTriggered && at >= 0 && lastImageWord < 0; --at) {
        if (!blank(at))
            lastImageWord = at;
    }
    // The end trigger ends the write after the image's last word and the
    // blank words that follow it, up to one less than the run that ends it.
    const qint32 lastWritten = endTriggered ? qMin(lastAddress, lastImageWord + settings.maxBlankRun - 1) : lastAddress;
    StepCounter steps(progress, FlashOperation::Write, lastWritten + 1);
    int blankRun = 0;
    qint32 address = 0;
    // A page load keeps no chip busy; a chip that reports its busy time is
    // waited for only where it has one.
    const qint32 byteWaitMs = paged && settings.protocol.readyPolled ? 0 : settings.writeWaitMs;
    enterProgrammingMode(lines, settings.protocol);
    for (; address <= lastAddress; ++address) {
        const qint32 value = HexToWord(grid.wordText(address));
        blankRun = blank(address) ? blankRun + 1 : 0;
        if (endTriggered && blankRun >= settings.maxBlankRun && address > lastImageWord)
            break;
        writeFlashByte(lines, highFirst, address, value);
        Delay(byteWaitMs);
        writeFlashByte(lines, !highFirst, address, value);
        throwIfLost(lines);
        Delay(byteWaitMs);
        if (paged && (address + 1) % settings.pageWords == 0)
            writePage(lines, address, settings);
        if (steps.done(address, quint16(value))) {
            ++address;  // this word is loaded
            break;
        }
    }
    // The words loaded into a page that did not fill up.
    if (paged && address % settings.pageWords != 0)
        writePage(lines, address - 1, settings);
    leaveProgrammingMode(lines);
    throwIfLost(lines);
}
