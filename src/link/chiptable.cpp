#include "link/chiptable.h"

namespace {

struct FlashSize {
    quint8 signature1;
    qint32 flashEnd;
};

constexpr FlashSize flashSizes[] = {
    {0x90, 0x1FF}, {0x91, 0x3FF}, {0x92, 0x7FF}, {0x93, 0xFFF}, {0x97, 0xFFFF},
};

struct ChipName {
    quint8 signature1;
    quint8 signature2;
    const char *name;
};

constexpr ChipName chipNames[] = {
    {0x90, 0x01, "AT90S1200"}, {0x91, 0x01, "AT90S2313"}, {0x91, 0x05, "AT90S2333"},
    {0x92, 0x03, "AT90S4433"}, {0x93, 0x03, "AT90S8535"}, {0x93, 0x01, "AT90S8515"},
    {0x97, 0x01, "ATMega103"},
};

} // namespace

qint32 flashEndForSignature(quint8 signature1)
{
    for (const FlashSize &size : flashSizes) {
        if (size.signature1 == signature1)
            return size.flashEnd;
    }
    return 0;
}

QString chipNameForSignature(quint8 signature1, quint8 signature2)
{
    for (const ChipName &chip : chipNames) {
        if (chip.signature1 == signature1 && chip.signature2 == signature2)
            return QLatin1String(chip.name);
    }
    return QStringLiteral("not found");
}
