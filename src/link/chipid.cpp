#include "link/chipid.h"

#include "link/chiptable.h"
#include "link/isp.h"

ChipIdentity AVR_CHIP(Lines &lines)
{
    using IspInstruction::ReadSignature;
    enterProgrammingMode(lines);
    AVR_READ_BYTES(lines, ReadSignature, 0x00, 0x00);  // vendor code, not used
    const quint8 signature1 = AVR_READ_BYTES(lines, ReadSignature, 0x00, 0x01);
    const quint8 signature2 = AVR_READ_BYTES(lines, ReadSignature, 0x00, 0x02);
    leaveProgrammingMode(lines);
    const ChipDescription chip = chipForSignature(signature1, signature2);
    return {chip.name, flashEndForSignature(signature1), chip.pageWords, chip.pageWriteWaitMs, chip.eraseWaitMs};
}
