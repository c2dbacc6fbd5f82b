#pragma once

#include "buffer/eepromfile.h"
#include "buffer/flashimage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// The files of every memory behind one interface: each memory asks a file
// for its part. With Auto a name ending in ".bin" is raw binary whatever
// the file holds (a memory's dump may start with anything); else the
// file's content chooses (the ELF magic, an Intel HEX colon), then the
// memory's own default. Raises PlatformError for a file that cannot be
// read, is not of the format asked for, or that the format's reader
// refuses; nothing is kept of such a file.
enum class FileFormat { Auto, WordList, IntelHex, Raw, Elf };

// The flash part. Auto: word-list lines unless content or name say
// otherwise. Raw: byte n at byte address n, the low byte of each word first.
FlashImage readFlashPart(const QString &path, FileFormat format);

// The EEPROM part. Auto: as readEepromFile takes it. Raw: every byte of
// the file from address 0, whatever it looks like.
EepromFile readEepromPart(const QString &path, FileFormat format);

// The lock byte or the fuse bytes (low, high, extended) of a file, from
// address 0. In an Intel HEX file avr-gcc's section addresses (0x820000 for
// the fuses, 0x830000 for the lock) count as 0. An ELF file gives its fuse
// bytes by index (low, high, extended) and its lock byte in avr-libc's
// layout, which the chip's may not be; any other file is taken as it is.
enum class ConfigPart { Lock, Fuses };
struct ConfigFile {
    std::vector<quint8> bytes;
    bool fromElf = false;
    QString builtFor;  // as an ELF file names it
};
ConfigFile readConfigPart(const QString &path, FileFormat format, ConfigPart part);

// A memory's bytes from address 0 as a file: Intel HEX, raw binary, or
// numbers as avrdude prints them, without leading zeros, separated by
// commas and ended by a line end: hex ("0xf9,0xa"), decimal ("249,10"),
// octal ("0371,012", a value below 8 without its 0) or binary
// ("0b11111001").
enum class OutputFormat { IntelHex, Raw, HexText, DecimalText, OctalText, BinaryText };
QByteArray formatMemoryBytes(OutputFormat format, QByteArrayView bytes);
