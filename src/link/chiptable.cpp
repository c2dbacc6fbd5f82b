#include "link/chiptable.h"

namespace {

struct FlashSize {
    quint8 signature1;
    qint32 flashEnd;
};

constexpr FlashSize flashSizes[] = {
    {0x90, 0x1FF}, {0x91, 0x3FF}, {0x92, 0x7FF}, {0x93, 0xFFF}, {0x97, 0xFFFF},
};

struct Chip {
    quint8 signature1;
    quint8 signature2;
    const char *name;
    qint32 pageWords;
    qint32 pageWriteWaitMs;
    qint32 eraseWaitMs;
    qint32 eepromBytes;
    std::array<quint8, 2> eepromBusyValues;  // P1, P2
    EepromErase eepromErase;
};

// The AT90S chips program each flash byte as it is written; the ATmega103
// loads a page buffer of 128 words and programs it with one page write.
// Every EEPROM byte erases itself before it is written; the datasheets
// give up to 9 ms for it over the supply range (t_WD_PROG, t_WD_EEPROM),
// and the polling values P1 and P2 per chip.
constexpr qint32 EepromWriteWaitMs = 9;
constexpr Chip chips[] = {
    {0x90, 0x01, "AT90S1200", 0, 0, 20, 64, {0x00, 0xFF}, EepromErase::Erased},
    {0x91, 0x01, "AT90S2313", 0, 0, 20, 128, {0x80, 0x7F}, EepromErase::Erased},
    {0x91, 0x05, "AT90S2333", 0, 0, 20, 128, {0x00, 0xFF}, EepromErase::Erased},
    {0x92, 0x03, "AT90S4433", 0, 0, 20, 256, {0x00, 0xFF}, EepromErase::Erased},
    {0x93, 0x03, "AT90S8535", 0, 0, 20, 512, {0x00, 0xFF}, EepromErase::Erased},
    {0x93, 0x01, "AT90S8515", 0, 0, 20, 512, {0x80, 0x7F}, EepromErase::Erased},
    {0x97, 0x01, "ATMega103", 128, 56, 112, 4096, {0x80, 0x7F}, EepromErase::UnlessEesave},
};

constexpr qint32 longestEraseWait()
{
    qint32 longest = 0;
    for (const Chip &chip : chips)
        longest = qMax(longest, chip.eraseWaitMs);
    return longest;
}

} // namespace

qint32 flashEndForSignature(quint8 signature1)
{
    for (const FlashSize &size : flashSizes) {
        if (size.signature1 == signature1)
            return size.flashEnd;
    }
    return 0;
}

ChipDescription chipForSignature(quint8 signature1, quint8 signature2)
{
    for (const Chip &chip : chips) {
        if (chip.signature1 == signature1 && chip.signature2 == signature2)
            return {QLatin1String(chip.name), chip.pageWords, chip.pageWriteWaitMs, chip.eraseWaitMs,
                    eepromMemory(chip.eepromBytes, EepromWriteWaitMs, chip.eepromBusyValues), chip.eepromErase};
    }
    return {QStringLiteral("not found"), 0, 0, longestEraseWait(), {}, EepromErase::Unknown};
}

QString erasedMemoriesText(const ChipDescription &chip)
{
    switch (chip.eepromErase) {
    case EepromErase::Erased:
        return QStringLiteral("flash and EEPROM");
    case EepromErase::UnlessEesave:
        return QStringLiteral("flash and EEPROM (unless EESAVE is programmed)");
    case EepromErase::Unknown:
        break;
    }
    return QStringLiteral("flash, and the EEPROM as the chip does");
}

QString erasedMemoriesShortText(const ChipDescription &chip)
{
    switch (chip.eepromErase) {
    case EepromErase::Erased:
        return QStringLiteral("erased: all");
    case EepromErase::UnlessEesave:
        return QStringLiteral("erased: all?");
    case EepromErase::Unknown:
        break;
    }
    return QStringLiteral("erased");
}
