#pragma once

#include <QtGlobal>

#include <vector>

class FlashGrid;

// The words an image file gives, by word address, gathered before any of
// them goes into the grid: a file that turns out unreadable or broken then
// leaves the grid as it was.
class FlashImage {
public:
    // Word addresses reach 0xFFFF, the largest flash there is.
    static constexpr qint32 WordCount = 0x10000;

    FlashImage();

    // A later word at the same address replaces the earlier one.
    void setWord(qint32 address, quint16 word);
    // One byte at a byte address, the low byte of a word at the even
    // address: a word given only half keeps FF in its other half. Bytes
    // beyond the largest flash have no effect.
    void setByte(quint64 byteAddress, quint8 byte);

    bool hasWord(qint32 address) const { return words_[size_t(address)] >= 0; }
    quint16 word(qint32 address) const { return quint16(words_[size_t(address)]); }

    // The words that found no cell: how many, and the lowest address.
    struct LeftOut {
        qint32 words = 0;
        qint32 firstAddress = 0;
    };

    // Puts each word given into the grid as hex word text; words beyond the
    // grid's rows have no effect, and are counted.
    LeftOut applyTo(FlashGrid &grid) const;

private:
    std::vector<qint32> words_;  // -1 where the file gives no word
};
