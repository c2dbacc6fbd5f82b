#pragma once

#include <QString>

#include <optional>
#include <span>

// The formats of every memory's files: those a write or verify reads, and
// those a read of the chip saves in.
enum class FileFormat {
    WordList,  // "000000:940C" lines of flash words
    IntelHex,
    SRecord,      // Motorola S-record
    Raw,          // byte n of the file at address n
    Elf,          // avr-gcc's ELF files, only read
    HexText,      // "0xf9,0xa": bytes as avrdude prints them, only written
    DecimalText,  // "249,10"
    OctalText,    // "0371,012", a value below 8 without its 0
    BinaryText,   // "0b11111001"
};

struct FileFormatRow {
    FileFormat format;
    char letter;          // avrdude's -U format letter; 0 for none
    const char *name;     // "Intel HEX"
    const char *endings;  // lower case, separated by blanks: the names a read saves in it
    bool read;            // a file of it is written into the chip or compared with
    bool written;         // a read of the chip is saved in it
};

std::span<const FileFormatRow> fileFormatRows();

// The memory a file is for: what it is taken as when nothing else says.
enum class FileMemory { Flash, Eeprom, Other };

// How a file to be read is taken. A format the user gives decides; else a
// name ending in ".bin" (any case) is raw binary, whatever the file holds
// (a memory's dump may start with anything); else the content decides:
// the ELF magic, Intel HEX when the first character other than blanks and
// line ends is a colon (after the UTF-8 byte-order marks, if any),
// S-record when that line is a whole S-record; else the memory's default,
// word-list lines for the flash and raw binary for the others. A file
// taken by default is still watched for what it should not be (an Intel
// HEX record on a later line, a word list as EEPROM data).
struct DetectedFormat {
    FileFormat format;
    bool byDefault = false;
};
DetectedFormat detectFormat(const QString &path, std::optional<FileFormat> given, FileMemory memory);

// The format a read of the chip is saved in: the one the user gives, else
// the one whose endings the name has, else word-list lines for the flash
// and raw binary for the others.
FileFormat savedFormat(const QString &path, std::optional<FileFormat> given, FileMemory memory);
