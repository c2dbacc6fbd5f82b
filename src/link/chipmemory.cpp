/*
 * Helpers over a chip's list of named memories: sizing one, finding it by name, listing the names,
 * giving a fuse byte avrdude's name and building the signature as three read-only bytes.
 */
#include "link/chipmemory.h"

#include "link/isp.h"

#include <algorithm>

qint32 ChipMemory::sizeInBytes() const
{
    // Word cells count twice: 4096 flash words are 8192 bytes.
    if (kind == MemoryKind::Flash || kind == MemoryKind::Eeprom)
        return cells.wordUnits ? cells.size * 2 : cells.size;
    // One byte per description: 1 for a lock or fuse, 3 for the signature.
    return qint32(bytes.size());
}

const ChipMemory *memoryNamed(const std::vector<ChipMemory> &memories, const QString &name)
{
    const auto found = std::find_if(memories.begin(), memories.end(),
                                    [&name](const ChipMemory &memory) { return memory.name == name; });
    // Linear search; the first of duplicate names wins, and the pointer holds only while the
    // vector is unchanged.
    return found == memories.end() ? nullptr : &*found;
}

QStringList memoryNames(const std::vector<ChipMemory> &memories)
{
    QStringList names;
    // Names keep the list's order.
    for (const ChipMemory &memory : memories)
        names << memory.name;
    return names;
}

QString fuseMemoryName(const ConfigByteDescription &fuse)
{
    // The chip's names of its fuse bytes are the datasheets' words.
    static const std::pair<QString, QString> avrdudeNames[] = {{QStringLiteral("low"), QStringLiteral("lfuse")},
                                                               {QStringLiteral("high"), QStringLiteral("hfuse")},
                                                               {QStringLiteral("extended"), QStringLiteral("efuse")}};
    // A name outside the three, such as a chip's only "fuse", is returned unchanged.
    for (const auto &[chipName, avrdudeName] : avrdudeNames) {
        if (fuse.name == chipName)
            return avrdudeName;
    }
    return fuse.name;
}

std::vector<ConfigByteDescription> signatureBytes(const IspProtocol &protocol)
{
    std::vector<ConfigByteDescription> bytes;
    // readByte3 selects the signature byte 0, 1 or 2; writable is false, so writeBase is never
    // sent.
    for (quint8 index = 0; index < 3; ++index)
        bytes.push_back({.name = QStringLiteral("signature"),
                         .writeBase = 0xFF,
                         .valueInByte4 = false,
                         .writable = false,
                         .readInstruction = IspInstruction::ReadSignature,
                         .readByte2 = 0x00,
                         .readByte3 = index,
                         .bits = {},
                         .writeWaitMs = 0,
                         .protocol = protocol,
                         .lockouts = {},
                         .takesEffectAtPowerUp = false});
    return bytes;
}
