#pragma once

#include "buffer/intelhex.h"
#include "buffer/wordranges.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <vector>

class FlashGrid;

// The words an image file gives, by word address, gathered before any of
// them goes into the grid: a file that turns out unreadable or broken then
// leaves the grid as it was.
class FlashImage : public HexByteSink {
public:
    // Word addresses reach 0xFFFF, the largest flash there is.
    static constexpr qint32 WordCount = 0x10000;

    FlashImage();

    // A later word at the same address replaces the earlier one.
    void setWord(qint32 address, quint16 word);
    // One byte at a byte address, the low byte of a word at the even
    // address: a word given only half keeps FF in its other half. Bytes
    // beyond the largest flash are only counted.
    void setByte(quint64 byteAddress, quint8 byte) override;

    bool hasWord(qint32 address) const { return words_[size_t(address)] >= 0; }
    quint16 word(qint32 address) const { return quint16(words_[size_t(address)]); }
    // Whether the file gave any flash word at all; the highest address it
    // gave one at, -1 when none.
    bool hasWords() const;
    qint32 lastAddress() const;
    // The addresses the file gives words at, as runs.
    WordRanges namedRanges() const;

    // The chip the file was built for, as an ELF file names it
    // ("at90s8515"); empty when the file names none.
    QString builtFor;

    // avr-gcc links the EEPROM's data at this byte address (the .eeprom
    // section), and avr-objcopy keeps them there in an Intel HEX file made
    // without "-j .text -j .data".
    static constexpr quint64 EepromSectionAddress = 0x810000;
    // Above it the fuses', the lock byte's and the signature's sections,
    // each up to the next one's address; the signature's takes the rest.
    enum ConfigSection { Fuses, Lock, Signature, ConfigSectionCount };
    static constexpr std::array<quint64, ConfigSectionCount> ConfigSectionAddresses{0x820000, 0x830000, 0x840000};

    // Bytes given beyond the largest flash: how many, the lowest address.
    struct Outside {
        qint64 bytes = 0;
        quint64 firstByteAddress = 0;
        void add(quint64 byteAddress);
        // "2 bytes <what> (from byte address 810000 on)".
        QString text(const char *what) const;
    };
    static constexpr const char *EepromDataText = "of EEPROM data";
    static constexpr const char *BeyondFlashText = "beyond any flash";
    static constexpr std::array<const char *, ConfigSectionCount> ConfigDataTexts{"of fuse data", "of lock data",
                                                                                  "of signature data"};
    // Below the EEPROM's section, in it, and in each section above it.
    const Outside &beyondFlash() const { return beyondFlash_; }
    const Outside &eepromData() const { return eepromData_; }
    const Outside &configData(ConfigSection section) const { return configData_[section]; }

    // The words that found no cell: how many, and the lowest address.
    struct LeftOut {
        qint32 words = 0;
        qint32 firstAddress = 0;
    };

    // The words given beyond lastAddress.
    LeftOut beyond(qint32 lastAddress) const;

    // Puts each word given into the grid as hex word text; words beyond the
    // grid's rows have no effect, and are counted.
    LeftOut applyTo(FlashGrid &grid) const;

private:
    Outside &outsideAt(quint64 byteAddress);

    std::vector<qint32> words_;  // -1 where the file gives no word
    Outside beyondFlash_;
    Outside eepromData_;
    std::array<Outside, ConfigSectionCount> configData_;
};
