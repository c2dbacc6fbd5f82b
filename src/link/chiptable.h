#pragma once

#include "link/chipmemory.h"
#include "link/configbits.h"
#include "link/libcfuses.h"
#include "link/memory.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <optional>

// What the program knows of the chips by their signature bytes. Byte 0
// (the vendor code) is not looked at.

// The highest flash word address by signature byte 1; 0 when the byte
// names no known flash size.
qint32 flashEndForSignature(quint8 signature1);

// Whether signature bytes 1 and 2 are a chip of the table; and whether they
// are of the AT90S generation (byte 1 0x90 to 0x93, byte 2 0x01 to 0x05),
// whose chips the table does not hold are sized by byte 1 and written
// byte by byte, as they are programmed.
bool isInChipTable(quint8 signature1, quint8 signature2);
bool isAt90sGeneration(quint8 signature1, quint8 signature2);

// What a Chip Erase does to the EEPROM.
enum class EepromErase {
    Unknown,       // a chip not in the table
    Erased,        // erased with the flash
    UnlessEesave,  // erased unless the EESAVE fuse is programmed
};

// The longest a chip stays busy after each kind of write, by its
// datasheet (t_WD_FLASH, t_WD_ERASE, t_WD_EEPROM, t_WD_FUSE), in
// microseconds.
struct ChipBusyTimes {
    qint32 pageWriteUs = 0;
    qint32 eraseUs = 0;
    qint32 eepromUs = 0;
    qint32 configUs = 0;  // a lock or fuse write
};

// A chip that answers with another's signature and is programmed as it is:
// its part id as avrdude's -p names it and its name ("t13a", "ATtiny13A").
struct ChipVariant {
    QString partId;
    QString name;
};

// A chip by signature bytes 1 and 2: its name, how its flash is
// programmed and its EEPROM. The waits are what the program waits where
// it does not poll, in milliseconds: the chip's busy times rounded up, or
// longer where another chip answering with the same signature may take
// longer. A polled wait may last longer (polledWaitLimitMs).
struct ChipDescription {
    QString name;
    qint32 flashWords = 0;       // 0: not known (a chip not in the table)
    qint32 pageWords = 0;        // flash page in words; 0: each byte is programmed as it is written
    qint32 pageWriteWaitMs = 0;  // after each page write
    qint32 eraseWaitMs = 0;      // after Chip Erase
    MemoryDescription eeprom;    // size 0: none known
    EepromErase eepromErase = EepromErase::Unknown;
    ConfigByteDescription lock;                // no bits: none known
    std::vector<ConfigByteDescription> fuses;  // the fuse bytes serial programming reaches
    // avr-libc's layout of the ELF files' fuse byte where it is not the
    // serial byte's; nullptr where it is.
    const LibcFuseLayout *libcFuses = nullptr;
    std::vector<ConfigByteDescription> calibration;  // the oscillator's calibration bytes, read only
    IspProtocol protocol;
    // Lock mode 3 also hides the signature: a read answers 00 01 02 (the
    // AT90S chips; the ATmega103 and paged-protocol chips keep it readable).
    bool lockMode3HidesSignature = false;
    ChipBusyTimes busy;
    // The chips that answer with the same signature, taken for this one.
    std::vector<ChipVariant> variants = {};
    // The fuse byte of this name (any capitalisation); nullptr when none.
    const ConfigByteDescription *fuse(const QString &name) const;
    // The memories the chip has, by name, in the order avrdude lists them:
    // flash, eeprom, lock, the fuse bytes, calibration, signature.
    std::vector<ChipMemory> memories() const;
};

// For a pair that is not known: named "not found", written byte by byte,
// given the longest erase time of the known chips (a longer wait never
// harms) and no EEPROM, since its size is not known.
ChipDescription chipForSignature(quint8 signature1, quint8 signature2);

// A chip the program knows and refuses, by signature bytes 1 and 2: its
// name and why ("ATmega2560 (not supported: needs extended addressing)");
// nothing for any other.
std::optional<QString> unsupportedChipName(quint8 signature1, quint8 signature2);

// The name chipForSignature gives the chip that a part names, as avrdude's
// -p does ("m103") or by the chip's name in any capitalisation
// ("atmega103"), also where it names a variant ("t13a" and "attiny13a"
// give "ATtiny13"); nothing for a part the table does not hold.
std::optional<QString> chipNameForPart(const QString &part);

// The chip of the table by its name, in any capitalisation; nothing for a
// name the table does not hold.
std::optional<ChipDescription> chipNamed(const QString &name);

// Whether a chip's name, as --chip or an ELF file's device note gives it
// ("atmega8a"), names this chip or one that answers with its signature;
// any capitalisation.
bool chipAnswersTo(const ChipDescription &chip, const QString &name);

// The part ids of the chips in the table and of their variants ("1200",
// "m103", "t13a"), sorted.
QStringList partIds();

// The memories of the table's chips by name, each once, in the order the
// chips list them.
std::vector<ChipMemory> tableMemories();

// Every chip of the table, in its order, as chipForSignature gives it.
struct ChipRow {
    std::array<quint8, 3> signature;
    QString partId;
    ChipDescription description;
};
std::vector<ChipRow> chipRows();

// What a Chip Erase of this chip erases, as the erase reports it: "flash
// and EEPROM"; where the EESAVE fuse decides, as it is programmed or not,
// or "(unless EESAVE is programmed)" when that is not known;
// with "lock bits" when the chip was locked. The short
// text is for a narrow status panel ("erased: all").
struct ErasedMemories {
    QString text;
    QString shortText;
};
ErasedMemories erasedMemories(const ChipDescription &chip, std::optional<bool> eesaveProgrammed = std::nullopt,
                              bool lockBits = false);
