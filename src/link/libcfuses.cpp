#include "link/libcfuses.h"

const LibcFuseLayout &at90s8535LibcFuses()
{
    static const LibcFuseLayout layout{{nullptr, "SPIEN", "FSTRT", nullptr, nullptr, nullptr, nullptr, nullptr}, 0xFF};
    return layout;
}

const LibcFuseLayout &atmega103LibcFuses()
{
    static const LibcFuseLayout layout{{"CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "BODEN", "BODLEVEL"},
                                       0xC1};
    return layout;
}

SerialFuseValue serialFuseValue(const LibcFuseLayout &layout, const ConfigByteDescription &fuse, quint8 libcValue)
{
    SerialFuseValue serial;
    const auto setBit = [&serial](int position, bool one) {
        serial.value = quint8(one ? serial.value | 1U << position : serial.value & ~(1U << position));
    };
    for (const ConfigBit &bit : fuse.bits)
        setBit(bit.position, !bit.programmedAtFactory);
    for (int position = 0; position < 8; ++position) {
        const bool one = (libcValue >> position & 1) != 0;
        const char *name = layout.names[size_t(position)];
        const ConfigBit *serialBit = name ? fuse.bit(QLatin1String(name)) : nullptr;
        if (serialBit)
            setBit(serialBit->position, one);
        else if (serial.unmatchedBit.isEmpty() && one != ((layout.defaultValue >> position & 1) != 0))
            serial.unmatchedBit = name ? QLatin1String(name) : QStringLiteral("bit %1").arg(position);
    }
    return serial;
}
