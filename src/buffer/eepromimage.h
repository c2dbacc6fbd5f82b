#pragma once

#include <QtGlobal>

#include <vector>

// The bytes of an EEPROM image by address, each one given or not: an Intel
// HEX file names only some of them, and the bytes it does not name are
// neither written nor compared.
class EepromImage {
public:
    // Room for avr-gcc's whole EEPROM section (0x810000 to 0x81FFFF): more
    // than any chip's EEPROM.
    static constexpr qint32 MaxBytes = 0x10000;

    EepromImage();
    // An image of these bytes from address 0, every one given (what a read
    // of the chip gives).
    static EepromImage fromBytes(const std::vector<quint8> &bytes);

    // Addresses outside 0 to MaxBytes - 1 have no effect.
    void setByte(qint32 address, quint8 byte);
    void clearByte(qint32 address);
    bool hasByte(qint32 address) const;
    // 0xFF (erased) where no byte is given.
    quint8 byte(qint32 address) const;

    // One past the highest address given; 0 when none is.
    qint32 end() const { return qint32(bytes_.size()); }
    // How many bytes are given.
    qint32 count() const;
    bool isEmpty() const { return end() == 0; }

    bool operator==(const EepromImage &other) const = default;

private:
    void dropTrailingGaps();

    // -1 where no byte is given; it ends at the highest byte given, so that
    // images of the same bytes compare equal.
    std::vector<qint16> bytes_;
};
