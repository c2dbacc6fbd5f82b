#pragma once

#include "core/lines.h"
#include "link/isp.h"

#include <QtGlobal>

#include <array>

// One memory of a chip as the serial programming instructions reach it: a
// row of data, so that another memory or chip is data, not code.
struct MemoryDescription {
    qint32 size = 0;             // in units (words of the flash, bytes of the EEPROM); 0: the chip has none
    bool wordUnits = false;      // a unit is a word, read and written as its high and its low byte
    quint8 readInstruction = 0;  // byte 1; with word units, bit 3 set selects the high byte
    quint8 writeInstruction = 0;
    qint32 writeWaitMs = 0;  // the longest the chip stays busy after a byte is written
    // While a byte is being written, reading it back gives these values (the
    // datasheets' P1 during the automatic erase, then P2) until the new byte
    // is in. Reading back tells a write done for any other value; a write of
    // one of them waits writeWaitMs.
    bool polled = false;
    std::array<quint8, 2> busyValues{};

    IspProtocol protocol;  // where the chip reports RDY/BSY, waits poll it instead of the value
    // Bytes of a page written at once (Load EEPROM Memory Page C1 00 0a dd
    // for each, then Write EEPROM Memory Page C2 aa aa 00); 0: byte by byte.
    qint32 pageBytes = 0;
    bool pollable(quint8 value) const { return polled && value != busyValues[0] && value != busyValues[1]; }
};

// The flash of every chip here: words, each byte programmed as written
// (the paging of a chip is the chip table's).
inline constexpr quint8 HighByteSelect = 0x08;
MemoryDescription flashMemory(qint32 words);

// The data EEPROM: bytes, Read EEPROM Memory A0 aH aL xx and Write EEPROM
// Memory C0 aH aL dd on every chip here.
MemoryDescription eepromMemory(qint32 bytes, qint32 writeWaitMs, std::array<quint8, 2> busyValues,
                               const IspProtocol &protocol = {}, qint32 pageBytes = 0);

// One unit at an address, in its own instructions within a programming-mode
// frame the caller holds: a word high byte first.
quint16 readUnit(Lines &lines, const MemoryDescription &memory, qint32 address);

// Writes one byte of a byte memory (the EEPROM) and waits until the chip is
// ready for the next: where the chip reports RDY/BSY, by polling it; where
// the value can be polled, by reading the byte back until it reads as
// written; each for at most polledWaitLimitMs(writeWaitMs), and a byte
// never ready raises WaitRanOut naming its address. Else it waits the
// write time.
void writeByteAndWait(Lines &lines, const MemoryDescription &memory, qint32 address, quint8 value);
