#include "link/flashops.h"

#include "core/state.h"
#include "buffer/flashgrid.h"
#include "buffer/hexword.h"
#include "core/delay.h"
#include "link/isp.h"

#include <QStringBuilder>

namespace {

quint8 highByte(qint32 value)
{
    return quint8(value >> 8);
}

quint8 lowByte(qint32 value)
{
    return quint8(value);
}

quint16 readWord(qint32 address)
{
    const quint8 high = AVR_READ_BYTES(0x28, highByte(address), lowByte(address));
    const quint8 low = AVR_READ_BYTES(0x20, highByte(address), lowByte(address));
    return quint16((high << 8) | low);
}

// "R:01A0: 940C": the operation's letter, the address and the word's text.
QString progressText(QLatin1StringView letter, qint32 address, const QString &wordText)
{
    return letter % hexWordText(quint16(address)) % QLatin1StringView(": ") % wordText;
}

} // namespace

void AVR_READ_FLASH(FlashGrid &grid, FlashProgress &progress, qint32 lastAddress)
{
    grid.generateGrid(lastAddress);
    enterProgrammingMode();
    for (qint32 address = 0; address <= lastAddress; ++address) {
        const QString wordText = hexWordText(readWord(address));
        progress.showProgress(progressText(QLatin1StringView("R:"), address, wordText));
        grid.setWordText(address, wordText);
        progress.processEvents();
    }
    leaveProgrammingMode();
}

QStringList AVR_VERIFY_FLASH(const FlashGrid &grid, FlashProgress &progress, qint32 lastAddress)
{
    QStringList differences;
    enterProgrammingMode();
    for (qint32 address = 0; address <= lastAddress; ++address) {
        const QString chipText = hexWordText(readWord(address));
        progress.showProgress(progressText(QLatin1StringView("V:"), address, chipText));
        const QString cellText = grid.wordText(address);
        if (cellText != chipText)
            differences << (hexWordText(quint16(address)) % QLatin1Char(';') % chipText % QLatin1Char(';') % cellText);
        progress.processEvents();
    }
    leaveProgrammingMode();
    if (differences.isEmpty())
        progress.showProgress(QStringLiteral("verify ok"));
    return differences;
}

void AVR_WRITE_FLASH(const FlashGrid &grid, FlashProgress &progress, qint32 lastAddress)
{
    quint8 blankRun = 0;
    enterProgrammingMode();
    for (qint32 address = 0; address <= lastAddress; ++address) {
        const qint32 value = HexToWord(grid.wordText(address));
        if (value == 0xFFFF || value == 0x0000)
            ++blankRun;
        else
            blankRun = 0;
        if (blankRun >= state.MaxFFFF && !state.ProgrammAll)
            break;
        AVR_SEND_BYTES(0x48, highByte(address), lowByte(address), highByte(value));
        Delay(state.FlashWriteWait);
        AVR_SEND_BYTES(0x40, highByte(address), lowByte(address), lowByte(value));
        progress.showProgress(progressText(QLatin1StringView("W:"), address, hexWordText(quint16(value))));
        Delay(state.FlashWriteWait);
        progress.processEvents();
    }
    leaveProgrammingMode();
}
