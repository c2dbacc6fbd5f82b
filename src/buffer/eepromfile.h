#pragma once

#include "buffer/eepromimage.h"
#include "buffer/fileformat.h"

#include <QString>

// What an EEPROM file gave.
struct EepromFile {
    EepromImage image;
    FileFormat format = FileFormat::Raw;
    // An Intel HEX file or S-records with flash data beside their EEPROM
    // section (a combined file, as avr-objcopy writes it without -R
    // .eeprom), or an ELF file: how many bytes of flash data it also holds
    // (each address once), which an EEPROM write leaves alone.
    qint64 flashBytes = 0;
    // The chip an ELF file was built for; empty when the file names none.
    QString builtFor;
};

// Reads a whole file in the format detected for it:
//  - Raw binary: byte n at address n, every byte given. Taken so by
//    default, its first non-empty line must not be a word-list line (an
//    address, a colon and a word, as "000000:940C"): such a file holds
//    flash words.
//  - ELF: its EEPROM part.
//  - Intel HEX and S-records: data at 0x810000 (FlashImage's
//    EepromSectionAddress) and up are avr-gcc's EEPROM section, taken from
//    address 0; when the file has any, data below it are flash data
//    (counted in flashBytes), else the data from address 0 on are the
//    EEPROM's. Data at 0x820000 and up (fuses, lock) are no EEPROM data
//    and are refused.
//  - Word lists are refused: they hold flash words.
// Raises PlatformError for a file that cannot be read, a bad record, a
// word-list file, an empty file, data beyond EepromImage::MaxBytes, and an
// ELF file that readElfFile refuses or that holds no EEPROM data; nothing
// is kept of such a file.
EepromFile readEepromFile(const QString &path, DetectedFormat format);
