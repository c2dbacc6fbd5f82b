#pragma once

#include "link/memory.h"
#include "link/progress.h"

#include <QStringList>

class EepromImage;

// The EEPROM operations, each over the bytes of the described memory in
// its own programming-mode frame on the given lines, with progress, stop
// and a gone device as the flash operations have them (see flashops.h).

// Reads every byte into the image, which holds nothing else afterwards.
// Stopped or ended by a gone device, it holds the bytes read until then.
void AVR_READ_EEPROM(Lines &lines, const MemoryDescription &eeprom, EepromImage &image, MemoryProgress &progress);

// Compares the chip's bytes with the image's, skipping those the image
// does not give. One line "address;chip byte;file byte" (four and two hex
// digits) per difference; when there is none the sink hears verifyOk.
QStringList AVR_VERIFY_EEPROM(Lines &lines, const MemoryDescription &eeprom, const EepromImage &image,
                              MemoryProgress &progress);

// Writes the bytes the image gives, and no other, each followed by the
// chip's busy wait (polled where the value allows), or on a chip with
// EEPROM pages loaded a page at a time and written with one page write,
// which changes only the bytes loaded; a byte the chip holds already is
// only read. No chip erase is needed: each EEPROM byte erases itself
// before it is written. A write whose polled wait runs out raises
// WaitRanOut naming its address.
void AVR_WRITE_EEPROM(Lines &lines, const MemoryDescription &eeprom, const EepromImage &image,
                      MemoryProgress &progress);

// Whether the image gives bytes beyond the memory: the lowest such address,
// or -1.
qint32 firstByteBeyond(const MemoryDescription &eeprom, const EepromImage &image);
