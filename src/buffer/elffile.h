#pragma once

#include "buffer/eepromimage.h"
#include "buffer/flashimage.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// ELF files as avr-gcc links them: the bytes of their loadable segments go
// to the chip's memories by physical address.

// Whether these first bytes of a file are the ELF magic "\x7F" "ELF",
// whatever the file is called.
bool isElf(QByteArrayView firstBytes);

// What an ELF file gives.
struct ElfImage {
    // The flash part (.text and .data's initial values), taken as FlashImage
    // takes a combined Intel HEX file: the EEPROM bytes are only counted, in
    // its eepromData().
    FlashImage flash;
    // How many flash byte addresses the file gives, each once.
    qint64 flashBytes = 0;
    // The EEPROM part, from address 0.
    EepromImage eeprom;
    // The fuse bytes by index (0 low or the only one, 1 high, 2 extended),
    // 0xFF between those given; empty when the file gives none.
    std::vector<quint8> fuses;
    // The lock byte as avr-libc's LOCKBITS writes it (LB1 bit 0, LB2 bit 1).
    std::optional<quint8> lock;
    // The MCU the file was built for ("at90s8515"); empty when it names
    // none; UnknownElfDevice when it may name one that cannot be found: its
    // section headers are gone, and no program header leads to a note.
    QString device;
};

// Read as a device, it makes a check of the chip refuse the file unless
// forced: "... built for the unknown chip (...), not the ATmega8 found".
inline const QString UnknownElfDevice = QStringLiteral("unknown chip (the file has no section headers)");

// Reads a whole ELF file: only 32-bit little-endian files for the AVR
// (machine 83) are taken. The device note is looked for in the note
// sections, then in the note segments (PT_NOTE). Raises PlatformError for a file that cannot be
// read, and with the reason for a file that is no ELF file, is for another
// machine, is 64-bit or big-endian, is damaged or cut short, holds no
// loadable data or data at an address no chip memory has.
ElfImage readElfFile(const QString &path);

// The same for a file that starts with the ELF magic; nothing for any other
// file, which is left for the other formats.
std::optional<ElfImage> readIfElfFile(const QString &path);
