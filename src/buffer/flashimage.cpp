#include "buffer/flashimage.h"

#include "buffer/flashgrid.h"
#include "buffer/hexword.h"

#include <algorithm>

FlashImage::FlashImage() : words_(size_t(WordCount), -1) {}

void FlashImage::setWord(qint32 address, quint16 word)
{
    if (address >= 0 && address < WordCount)
        words_[size_t(address)] = word;
}

void FlashImage::Outside::add(quint64 byteAddress)
{
    firstByteAddress = bytes == 0 ? byteAddress : qMin(firstByteAddress, byteAddress);
    ++bytes;
}

QString FlashImage::Outside::text(const char *what) const
{
    return QStringLiteral("%1 %2 %3 (from byte address %4 on)")
        .arg(bytes)
        .arg(bytes == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"), QLatin1String(what),
             QString::number(firstByteAddress, 16).toUpper());
}

void FlashImage::setByte(quint64 byteAddress, quint8 byte)
{
    if (byteAddress >= quint64(WordCount) * 2) {
        outsideAt(byteAddress).add(byteAddress);
        return;
    }
    const qint32 address = qint32(byteAddress / 2);
    const quint16 before = hasWord(address) ? word(address) : quint16(0xFFFF);
    const bool high = byteAddress % 2 != 0;
    words_[size_t(address)] = high ? (before & 0x00FF) | (byte << 8) : (before & 0xFF00) | byte;
}

FlashImage::Outside &FlashImage::outsideAt(quint64 byteAddress)
{
    for (int section = ConfigSectionCount - 1; section >= 0; --section) {
        if (byteAddress >= ConfigSectionAddresses[size_t(section)])
            return configData_[size_t(section)];
    }
    return byteAddress >= EepromSectionAddress ? eepromData_ : beyondFlash_;
}

bool FlashImage::hasWords() const
{
    return lastAddress() >= 0;
}

qint32 FlashImage::lastAddress() const
{
    const auto last = std::find_if(words_.rbegin(), words_.rend(), [](qint32 word) { return word >= 0; });
    return qint32(words_.rend() - last) - 1;
}

WordRanges FlashImage::namedRanges() const
{
    return rangesWhere(0, WordCount - 1, [this](qint32 address) { return hasWord(address); });
}

FlashImage::LeftOut FlashImage::applyTo(FlashGrid &grid) const
{
    // Only the words the grid has room for: 16 per data row.
    const qint32 reach = qMin<qint32>(WordCount, (grid.gridRowCount() - 1) * 16);
    for (qint32 address = 0; address < reach; ++address) {
        if (hasWord(address))
            grid.setWordText(address, hexWordText(word(address)));
    }
    return beyond(reach - 1);
}

FlashImage::LeftOut FlashImage::beyond(qint32 lastAddress) const
{
    LeftOut leftOut;
    for (qint32 address = WordCount - 1; address > lastAddress; --address) {
        if (hasWord(address)) {
            ++leftOut.words;
            leftOut.firstAddress = address;
        }
    }
    return leftOut;
}
