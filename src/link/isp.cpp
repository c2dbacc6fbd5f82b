#include "link/isp.h"

#include "link/adapter.h"

namespace {

void startInstruction()
{
    AVR_MOSI(0);
    AVR_CLK(0);
}

void sendByte(quint8 byte)
{
    for (int bit = 7; bit >= 0; --bit) {
        AVR_MOSI((byte >> bit) & 1);
        AVR_CLK(1);
        AVR_CLK(0);
    }
}

} // namespace

void AVR_SEND_BYTES(quint8 byte1, quint8 byte2, quint8 byte3, quint8 byte4)
{
    startInstruction();
    sendByte(byte1);
    sendByte(byte2);
    sendByte(byte3);
    sendByte(byte4);
}

quint8 AVR_READ_BYTES(quint8 byte1, quint8 byte2, quint8 byte3)
{
    startInstruction();
    sendByte(byte1);
    sendByte(byte2);
    sendByte(byte3);
    quint8 result = 0;
    for (int bit = 7; bit >= 0; --bit) {
        AVR_CLK(1);
        const quint8 sample = AVR_GET_MISO();
        AVR_CLK(0);
        if (sample != 0)
            result |= quint8(1 << bit);
    }
    return result;
}

void enterProgrammingMode()
{
    AVR_RESET(0);
    AVR_SEND_BYTES(0xAC, 0x53, 0x00, 0x00);
}

void leaveProgrammingMode()
{
    AVR_RESET(1);
}

void AVR_ERASE()
{
    enterProgrammingMode();
    AVR_SEND_BYTES(0xAC, 0x80, 0x00, 0x00);
    leaveProgrammingMode();
}
