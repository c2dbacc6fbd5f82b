#pragma once

#include "buffer/eepromfile.h"
#include "buffer/fileformat.h"
#include "buffer/flashimage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

class FlashGrid;

// The files of every memory behind one interface: each memory asks a file
// for its part, in the format given or the one detectFormat finds. Raises
// PlatformError for a file that cannot be read, is not of the format
// given, or that the format's reader refuses (a bad Intel HEX record as
// "Intel-HEX-Fehler in Zeile %d", a bad S-record as "S-record error in line
// %d"); nothing is kept of such a file.

// The flash part: its ELF file's flash part (its EEPROM bytes counted as
// FlashImage's eepromData()), the bytes of Intel HEX and S-records by byte
// address, raw binary's byte n at byte address n, the low byte of each
// word first. Word-list lines: also refused for a file whose first
// non-empty line holds a NUL byte, as no text file does, or with a line
// that names no address, and for a file whose later line is an Intel HEX
// record ("Intel-HEX-Fehler in Zeile" its first line).
FlashImage readFlashPart(const QString &path, std::optional<FileFormat> given = std::nullopt);

// The EEPROM part, as readEepromFile takes it.
EepromFile readEepromPart(const QString &path, std::optional<FileFormat> given = std::nullopt);

// The lock byte or the fuse bytes (low, high, extended) of a file, from
// address 0. In Intel HEX and S-records avr-gcc's section addresses
// (0x820000 for the fuses, 0x830000 for the lock) count as 0. An ELF file
// gives its fuse bytes by index (low, high, extended) and its lock byte in
// avr-libc's layout, which the chip's may not be; any other file is taken
// as it is.
enum class ConfigPart { Lock, Fuses };
struct ConfigFile {
    std::vector<quint8> bytes;
    bool fromElf = false;
    QString builtFor;  // as an ELF file names it
};
ConfigFile readConfigPart(const QString &path, std::optional<FileFormat> given, ConfigPart part);

// A memory's bytes by byte address as a file takes them, each one given or
// not: a read of the chip gives them all, a buffer only those it holds.
class MemoryBytes {
public:
    // Every byte from address 0.
    explicit MemoryBytes(QByteArrayView bytes);
    explicit MemoryBytes(const EepromImage &image);
    // The grid's word cells that are not empty, the low byte of each first.
    explicit MemoryBytes(const FlashGrid &grid);

    // One past the highest address given.
    qint64 end() const { return qint64(bytes_.size()); }
    bool has(qint64 address) const { return bytes_[size_t(address)] >= 0; }
    // 0xFF (erased) where none is given.
    quint8 byte(qint64 address) const { return has(address) ? quint8(bytes_[size_t(address)]) : 0xFF; }

private:
    void set(qint64 address, quint8 byte);

    std::vector<qint16> bytes_;  // -1 where none is given
};

// The bytes as a file of that format. Word lists, Intel HEX and S-records
// name the bytes given, in rising address order (a word-list line a word
// whose both bytes are given); raw binary and the number texts hold every
// byte from address 0 to the last given, 0xFF where none is. The number
// texts are avrdude's: without leading zeros, separated by commas and
// ended by a line end. ELF files are only read: asked for one, it raises
// PlatformError.
QByteArray formatFile(FileFormat format, const MemoryBytes &bytes);
