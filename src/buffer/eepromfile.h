#pragma once

#include "buffer/eepromimage.h"

#include <QByteArray>
#include <QString>

// EEPROM image files: Intel HEX (".eep" as avr-objcopy makes it, or ".hex"),
// raw binary (".bin") and, only read, avr-gcc's ELF files.
enum class EepromFormat { IntelHex, Binary, Elf };

// What an EEPROM file gave.
struct EepromFile {
    EepromImage image;
    EepromFormat format = EepromFormat::Binary;
    // An Intel HEX file with flash data beside its EEPROM section (a
    // combined file, as avr-objcopy writes it without -R .eeprom), or an
    // ELF file: how many bytes of flash data it also holds (each address
    // once), which an EEPROM write leaves alone.
    qint64 flashBytes = 0;
    // The chip an ELF file was built for; empty when the file names none.
    QString builtFor;
};

// Reads a whole file, its format chosen by its name and content:
//  - Raw binary for a name ending in ".bin" (any case), whatever it holds,
//    as readRawEepromFile reads it.
//  - An ELF file when it starts with the ELF magic: its EEPROM part.
//  - Intel HEX when its first non-empty line starts with a colon (after a
//    UTF-8 byte-order mark, if any). Data at 0x810000 (FlashImage's
//    EepromSectionAddress) and up is avr-gcc's EEPROM section, taken from
//    address 0; when the file has any, data below it are flash data
//    (counted in flashBytes), else the data from address 0 on are the
//    EEPROM's. Data at 0x820000 and up (fuses, lock) are no EEPROM data
//    and are refused.
//  - A word-list file (its first non-empty line an address, a colon and a
//    word, as "000000:940C") is refused: it holds flash words.
//  - Anything else is raw binary: byte n at address n, every byte given.
// Raises PlatformError for a file that cannot be read, a bad Intel HEX
// record (as for flash files), a word-list file, an empty file, data
// beyond EepromImage::MaxBytes, and an ELF file that readElfFile refuses or
// that holds no EEPROM data; nothing is kept of such a file.
EepromFile readEepromFile(const QString &path);

// Reads a whole file as raw binary: byte n at address n, every byte given.
// Raises PlatformError for a file that cannot be read, an empty file, and
// one of more than EepromImage::MaxBytes bytes.
EepromFile readRawEepromFile(const QString &path);

// The format a save into this file takes: Intel HEX for a name ending in
// ".hex" or ".eep" (any case), raw binary for any other name.
EepromFormat eepromFormatFor(const QString &path);

// The image's bytes in Intel HEX or raw binary (ELF files are only read,
// and formatEeprom writes Intel HEX for them). Intel HEX: the bytes given, from
// address 0, as the flash's Intel HEX is written. Raw binary: bytes 0 to
// end() - 1, 0xFF where none is given (what an erased EEPROM holds).
QByteArray formatEeprom(EepromFormat format, const EepromImage &image);
