#include "link/memory.h"

#include "buffer/hexword.h"
#include "core/delay.h"
#include "link/isp.h"

namespace {

quint8 highByte(qint32 value)
{
    return quint8(value >> 8);
}

quint8 lowByte(qint32 value)
{
    return quint8(value);
}

quint8 readByte(Lines &lines, quint8 instruction, qint32 address)
{
    return AVR_READ_BYTES(lines, instruction, highByte(address), lowByte(address));
}

}  // namespace

MemoryDescription flashMemory(qint32 words)
{
    using namespace IspInstruction;
    return {.size = words,
            .wordUnits = true,
            .readInstruction = ReadFlashLow,
            .writeInstruction = WriteFlashLow,
            .writeWaitMs = 0,
            .polled = false,
            .busyValues = {},
            .protocol = {},
            .pageBytes = 0};
}

MemoryDescription eepromMemory(qint32 bytes, qint32 writeWaitMs, std::array<quint8, 2> busyValues,
                               const IspProtocol &protocol, qint32 pageBytes)
{
    using namespace IspInstruction;
    return {.size = bytes,
            .readInstruction = ReadEeprom,
            .writeInstruction = WriteEeprom,
            .writeWaitMs = writeWaitMs,
            .polled = true,
            .busyValues = busyValues,
            .protocol = protocol,
            .pageBytes = pageBytes};
}

quint16 readUnit(Lines &lines, const MemoryDescription &memory, qint32 address)
{
    if (!memory.wordUnits)
        return readByte(lines, memory.readInstruction, address);
    const quint8 high = readByte(lines, memory.readInstruction | HighByteSelect, address);
    const quint8 low = readByte(lines, memory.readInstruction, address);
    return quint16((high << 8) | low);
}

void writeByteAndWait(Lines &lines, const MemoryDescription &memory, qint32 address, quint8 value)
{
    AVR_SEND_BYTES(lines, memory.writeInstruction, highByte(address), lowByte(address), value);
    const QString addressText = hexText(address, 4);
    if (memory.protocol.readyPolled) {
        waitUntilReady(lines, memory.protocol, memory.writeWaitMs,
                       QStringLiteral("the EEPROM write at ") + addressText);
        return;
    }
    if (!memory.pollable(value)) {
        Delay(memory.writeWaitMs);
        return;
    }
    // The reading that finds the byte written ends the wait. The last
    // reading comes after the limit, so a byte written just then is not
    // taken for one that never was. A gone device reads nothing: the
    // caller asks.
    const qint32 limitMs = polledWaitLimitMs(memory.writeWaitMs);
    const quint32 start = tickCount();
    for (;;) {
        const bool overdue = qint64(quint32(tickCount() - start)) >= limitMs;
        const quint8 read = readByte(lines, memory.readInstruction, address);
        if (read == value || !lines.lost().isEmpty())
            return;
        if (overdue) {
            leaveProgrammingMode(lines);
            throw WaitRanOut(QStringLiteral("EEPROM byte at %1 still reads 0x%2 after 0x%3 was written")
                                 .arg(addressText, hexText(read, 2), hexText(value, 2)));
        }
    }
}
