#pragma once

#include "link/configbits.h"

#include <QString>
#include <QtGlobal>

#include <array>

// avr-libc's FUSES byte, as avr-gcc puts it into an ELF file, for the
// chips whose io header numbers the fuse bits otherwise than the serial
// write does. Every other chip's header follows the serial byte.
struct LibcFuseLayout {
    // The name avr-libc gives each bit of its byte, bit 0 first; nullptr
    // where it names none.
    std::array<const char *, 8> names;
    quint8 defaultValue = 0xFF;  // LFUSE_DEFAULT
};

// io8535.h: SPIEN at bit 1, FSTRT at bit 2.
const LibcFuseLayout &at90s8535LibcFuses();
// iom103.h: CKSEL0-3 at bits 0-3, SUT0 and SUT1 at 4 and 5, BODEN and
// BODLEVEL at 6 and 7, as the ATmega128's low byte (the ATmega103's serial
// byte has SUT0 and SUT1 only, beside EESAVE and SPIEN).
const LibcFuseLayout &atmega103LibcFuses();

// avr-libc's byte as the serial byte takes it.
struct SerialFuseValue {
    // Each bit both layouts name moved to its serial position; a bit the
    // serial byte has and avr-libc does not name as the factory sets it;
    // every other bit 1.
    quint8 value = 0xFF;
    // The first bit of avr-libc's byte that the serial byte lacks and that
    // differs from LFUSE_DEFAULT ("BODEN", or "bit 3" where avr-libc names
    // none); empty when there is none.
    QString unmatchedBit;
};
SerialFuseValue serialFuseValue(const LibcFuseLayout &layout, const ConfigByteDescription &fuse, quint8 libcValue);
