#pragma once

#include "link/configbits.h"
#include "link/memory.h"

#include <QString>
#include <QStringList>

#include <vector>

// A chip's memory by the name avrdude's -U gives it. Its kind says how the
// program moves it; the name only finds it, so that a chip with another
// memory of a known kind is one more row, not one more branch.
enum class MemoryKind {
    Flash,     // words, programmed as the chip's flash write plan says
    Eeprom,    // bytes
    Lock,      // the lock byte: a write programs bits, only an erase clears them
    Fuse,      // one fuse byte
    ReadOnly,  // bytes serial programming only reads (calibration, signature)
};

struct ChipMemory {
    QString name;  // "flash", "eeprom", "lock", "fuse", "lfuse", "hfuse", "efuse", "calibration", "signature"
    MemoryKind kind = MemoryKind::Flash;
    // The flash and the EEPROM: their units, instructions, waits and pages.
    MemoryDescription cells;
    // The lock and a fuse: the byte; a read-only memory: its bytes in order.
    std::vector<ConfigByteDescription> bytes;

    qint32 sizeInBytes() const;
    bool oneByte() const { return kind == MemoryKind::Lock || kind == MemoryKind::Fuse; }
    bool writable() const { return kind != MemoryKind::ReadOnly; }
    const ConfigByteDescription &byte() const { return bytes.front(); }
};

// The memories by name; nullptr when there is none of that name.
const ChipMemory *memoryNamed(const std::vector<ChipMemory> &memories, const QString &name);
QStringList memoryNames(const std::vector<ChipMemory> &memories);

// avrdude's name of a fuse byte: "lfuse" for the chip's "low" byte,
// "hfuse", "efuse"; a chip's only fuse byte is "fuse".
QString fuseMemoryName(const ConfigByteDescription &fuse);

// The three signature bytes (Read Signature Byte 0011 0000 ... 0000 00bb),
// as a memory that is only read.
std::vector<ConfigByteDescription> signatureBytes(const IspProtocol &protocol);
