#include "link/isp.h"

#include "core/delay.h"
#include "link/adapter.h"

#include <optional>

namespace {

void startInstruction(Lines &lines)
{
    AVR_MOSI(lines, 0);
    AVR_CLK(lines, 0);
}

void sendByte(Lines &lines, quint8 byte)
{
    for (int bit = 7; bit >= 0; --bit) {
        AVR_MOSI(lines, (byte >> bit) & 1);
        AVR_CLK(lines, 1);
        AVR_CLK(lines, 0);
    }
}

// Clocks in one byte from MISO, sampling while SCK is high; with a byte to
// send, MOSI carries it at the same time.
quint8 receiveByte(Lines &lines, std::optional<quint8> sent = std::nullopt)
{
    quint8 result = 0;
    for (int bit = 7; bit >= 0; --bit) {
        if (sent)
            AVR_MOSI(lines, (*sent >> bit) & 1);
        AVR_CLK(lines, 1);
        const quint8 sample = AVR_GET_MISO(lines);
        AVR_CLK(lines, 0);
        if (sample != 0)
            result |= quint8(1 << bit);
    }
    return result;
}

}  // namespace

void AVR_SEND_BYTES(Lines &lines, quint8 byte1, quint8 byte2, quint8 byte3, quint8 byte4)
{
    startInstruction(lines);
    sendByte(lines, byte1);
    sendByte(lines, byte2);
    sendByte(lines, byte3);
    sendByte(lines, byte4);
}

quint8 AVR_READ_BYTES(Lines &lines, quint8 byte1, quint8 byte2, quint8 byte3)
{
    startInstruction(lines);
    sendByte(lines, byte1);
    sendByte(lines, byte2);
    sendByte(lines, byte3);
    return receiveByte(lines);
}

bool programmingEnableEchoes(Lines &lines)
{
    using IspInstruction::ProgrammingEnable;
    startInstruction(lines);
    sendByte(lines, ProgrammingEnable[0]);
    sendByte(lines, ProgrammingEnable[1]);
    const quint8 echo = receiveByte(lines, 0x00);
    sendByte(lines, 0x00);
    return echo == ProgrammingEnable[1];
}

void enterProgrammingMode(Lines &lines, const IspProtocol &protocol)
{
    using IspInstruction::ProgrammingEnable;
    AVR_RESET(lines, 0);
    if (!protocol.echoChecked) {
        AVR_SEND_BYTES(lines, ProgrammingEnable[0], ProgrammingEnable[1], 0x00, 0x00);
        return;
    }
    // A RESET pulse would start the chip's count afresh: only SCK moves it.
    constexpr int Attempts = 32;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (programmingEnableEchoes(lines))
            return;
        throwIfLost(lines);
        AVR_CLK(lines, 1);
        AVR_CLK(lines, 0);
    }
    leaveProgrammingMode(lines);
    throwIfLost(lines);
    throw NoAnswerInProgrammingMode();
}

qint32 polledWaitLimitMs(qint32 waitMs)
{
    constexpr qint32 DatasheetTimes = 4;
    constexpr qint32 LongestKnownWriteMs = 112;
    return qMax(DatasheetTimes * waitMs, LongestKnownWriteMs);
}

void waitUntilReady(Lines &lines, const IspProtocol &protocol, qint32 waitMs, const QString &write)
{
    if (!protocol.readyPolled) {
        Delay(waitMs);
        return;
    }
    // The last poll comes after the limit, so a chip that turns ready at
    // the limit is not failed by a poll that began before. A gone device
    // answers nothing: the caller asks.
    const qint32 limitMs = polledWaitLimitMs(waitMs);
    const quint32 start = tickCount();
    for (;;) {
        const bool overdue = qint64(quint32(tickCount() - start)) >= limitMs;
        if ((AVR_READ_BYTES(lines, IspInstruction::PollReady, 0x00, 0x00) & 1) == 0 || !lines.lost().isEmpty())
            return;
        if (overdue) {
            leaveProgrammingMode(lines);
            throw WaitRanOut(QStringLiteral("the chip stayed busy after ") + write);
        }
    }
}

void leaveProgrammingMode(Lines &lines)
{
    AVR_RESET(lines, 1);
}

void AVR_ERASE(Lines &lines, qint32 eraseWaitMs, const IspProtocol &protocol)
{
    using IspInstruction::ChipErase;
    enterProgrammingMode(lines, protocol);
    AVR_SEND_BYTES(lines, ChipErase[0], ChipErase[1], 0x00, 0x00);
    waitUntilReady(lines, protocol, eraseWaitMs, QStringLiteral("the erase"));
    leaveProgrammingMode(lines);
}
