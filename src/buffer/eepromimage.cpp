#include "buffer/eepromimage.h"

#include <algorithm>

EepromImage::EepromImage() = default;

EepromImage EepromImage::fromBytes(const std::vector<quint8> &bytes)
{
    EepromImage image;
    image.bytes_.assign(bytes.begin(), bytes.begin() + std::min<qsizetype>(qsizetype(bytes.size()), MaxBytes));
    return image;
}

void EepromImage::setByte(qint32 address, quint8 byte)
{
    if (address < 0 || address >= MaxBytes)
        return;
    if (address >= end())
        bytes_.resize(size_t(address) + 1, -1);
    bytes_[size_t(address)] = byte;
}

void EepromImage::clearByte(qint32 address)
{
    if (!hasByte(address))
        return;
    bytes_[size_t(address)] = -1;
    dropTrailingGaps();
}

bool EepromImage::hasByte(qint32 address) const
{
    return address >= 0 && address < end() && bytes_[size_t(address)] >= 0;
}

quint8 EepromImage::byte(qint32 address) const
{
    return hasByte(address) ? quint8(bytes_[size_t(address)]) : quint8(0xFF);
}

qint32 EepromImage::count() const
{
    return qint32(std::count_if(bytes_.begin(), bytes_.end(), [](qint16 byte) { return byte >= 0; }));
}

void EepromImage::dropTrailingGaps()
{
    while (!bytes_.empty() && bytes_.back() < 0)
        bytes_.pop_back();
}
