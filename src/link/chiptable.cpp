#include "link/chiptable.h"

#include <algorithm>

namespace {

struct FlashSize {
    quint8 signature1;
    qint32 flashEnd;
};

constexpr FlashSize flashSizes[] = {
    {0x90, 0x1FF}, {0x91, 0x3FF}, {0x92, 0x7FF}, {0x93, 0xFFF}, {0x97, 0xFFFF},
};

// Chips of the ATmega640/1280/1281/2560/2561 family, named and refused.
// The 2560 and 2561 have more than 64K words of flash: a word address of
// theirs needs Load Extended Address (4D 00 aa 00) besides bytes 2 and 3,
// which this program does not send. The others' word addresses fit 16
// bits, but the table holds no row for them.
struct RefusedChip {
    quint8 signature1;
    quint8 signature2;
    const char *name;
    const char *reason;
};

constexpr RefusedChip refusedChips[] = {
    {0x96, 0x08, "ATmega640", "not supported"},
    {0x97, 0x03, "ATmega1280", "not supported"},
    {0x97, 0x04, "ATmega1281", "not supported"},
    {0x98, 0x01, "ATmega2560", "not supported: needs extended addressing"},
    {0x98, 0x02, "ATmega2561", "not supported: needs extended addressing"},
};

// Where a chip's Read Lock Bits instruction (0x58) answers LB1 and LB2;
// the AT90S1200, AT90S2313 and AT90S8515 have none.
enum class LockRead { None, Bits1And2, Bits7And6 };
// The fuse bytes serial programming reaches, by the chip's datasheet.
enum class Fuses { None, BrownOutAndClock, StartUp8535, StartUpAndEesave };

// A chip that answers with a row's signature: its part id and name.
struct Variant {
    const char *partId;
    const char *name;
};

// A row: the signature bytes 1 and 2, the part id as avrdude's -p names
// the chip, what the program knows of it, and the chips that answer with
// the same signature and are programmed alike (their datasheets give the
// same memories and instructions, and busy times no longer than the row's
// waits).
struct Chip {
    quint8 signature1;
    quint8 signature2;
    const char *partId;
    ChipDescription description;
    std::vector<Variant> variants = {};
};

// Lock and fuse bits keep the chip busy after a write; the datasheets give
// up to about 20 ms for it.
constexpr qint32 ConfigWriteWaitMs = 20;
constexpr quint8 AtmelVendorCode = 0x1E;
constexpr quint8 ReadLockBits = 0x58;
constexpr quint8 ReadFuseBits = 0x50;

// Write Lock Bits is 1010 1100 111x x21x on every chip here: LB2 at bit 2,
// LB1 at bit 1 of byte 2.
ConfigByteDescription lockBits(LockRead read)
{
    const bool readable = read != LockRead::None;
    const bool high = read == LockRead::Bits7And6;
    return {.name = QStringLiteral("lock"),
            .writeBase = 0xF9,
            .readInstruction = readable ? std::optional<quint8>(ReadLockBits) : std::nullopt,
            .bits = {{QStringLiteral("LB1"), 1, readable ? (high ? 7 : 1) : -1,
                      QStringLiteral("further programming disabled"), false, true},
                     {QStringLiteral("LB2"), 2, readable ? (high ? 6 : 2) : -1,
                      QStringLiteral("with LB1: verification disabled too"), false, true}},
            .writeWaitMs = ConfigWriteWaitMs,
            .protocol = {},
            .lockouts = {}};
}

// SPIEN: programmed at the factory, and out of reach of serial programming.
ConfigBit spien()
{
    return {QStringLiteral("SPIEN"), 5, 5, QStringLiteral("serial programming enabled"), true, false};
}

std::vector<ConfigByteDescription> fuseBytes(Fuses fuses)
{
    const auto fuseByte = [](quint8 writeBase, quint8 readInstruction, std::vector<ConfigBit> bits, bool atPowerUp) {
        return ConfigByteDescription{.name = QStringLiteral("fuse"),
                                     .writeBase = writeBase,
                                     .readInstruction = readInstruction,
                                     .bits = std::move(bits),
                                     .writeWaitMs = ConfigWriteWaitMs,
                                     .protocol = {},
                                     .lockouts = {},
                                     .takesEffectAtPowerUp = atPowerUp};
    };
    switch (fuses) {
    case Fuses::BrownOutAndClock:  // Write Fuse Bits 1010 1100 101B BCCC; the clock at the next power-up
        return {fuseByte(
            0xA0, ReadFuseBits,
            {spien(),
             {QStringLiteral("BODLEVEL"), 4, 4, QStringLiteral("brown-out level 4.0 V (else 2.7 V)"), false, true},
             {QStringLiteral("BODEN"), 3, 3, QStringLiteral("brown-out detector enabled"), false, true},
             {QStringLiteral("CKSEL2"), 2, 2, QStringLiteral("clock and start-up select, bit 2"), true, true},
             {QStringLiteral("CKSEL1"), 1, 1, QStringLiteral("clock and start-up select, bit 1"), false, true},
             {QStringLiteral("CKSEL0"), 0, 0, QStringLiteral("clock and start-up select, bit 0"), true, true}},
            true)};
    case Fuses::StartUp8535:  // Write FSTRT Fuse 1010 1100 1011 111F, read with the lock bits
        return {fuseByte(0xBE, ReadLockBits,
                         {spien(),
                          {QStringLiteral("FSTRT"), 0, 0, QStringLiteral("short start-up time (for a ready clock)"),
                           false, true}},
                         false)};
    case Fuses::StartUpAndEesave:  // Write Fuse Bits 1010 1100 1011 E1SS
        return {
            fuseByte(0xB4, ReadFuseBits,
                     {spien(),
                      {QStringLiteral("EESAVE"), 3, 3, QStringLiteral("EEPROM kept through a chip erase"), false, true},
                      {QStringLiteral("SUT1"), 1, 1, QStringLiteral("start-up time select, bit 1"), false, true},
                      {QStringLiteral("SUT0"), 0, 0, QStringLiteral("start-up time select, bit 0"), false, true}},
                     false)};
    case Fuses::None:
        break;
    }
    return {};
}

// The paged-protocol chips' bits, each read where it is written (Read Fuse Bits 50
// 00, Read Fuse High Bits 58 08, Read Extended Fuse Bits 50 08, Read Lock
// Bits 58 00). A bit programmed at the factory says so.
ConfigBit pagedProtocolBit(const char *name, int position, const char *meaning, bool programmedAtFactory = false)
{
    return {QLatin1String(name), position, position, QLatin1String(meaning), programmedAtFactory, true};
}

ConfigBit pagedProtocolSpien(int position)
{
    return {QStringLiteral("SPIEN"), position, position, QStringLiteral("serial programming enabled"), true, false};
}

// Write Fuse Bits AC A0 00 dd (low), AC A8 00 dd (high), AC A4 00 dd
// (extended); Write Lock Bits AC E0 00 dd.
ConfigByteDescription pagedProtocolConfigByte(const char *name, quint8 writeBase, quint8 readInstruction,
                                              quint8 readByte2, std::vector<ConfigBit> bits, qint32 writeWaitMs,
                                              std::vector<Lockout> lockouts = {})
{
    return {.name = QLatin1String(name),
            .writeBase = writeBase,
            .valueInByte4 = true,
            .writable = true,
            .readInstruction = readInstruction,
            .readByte2 = readByte2,
            .readByte3 = 0x00,
            .bits = std::move(bits),
            .writeWaitMs = writeWaitMs,
            .protocol = {},
            .lockouts = std::move(lockouts),
            .takesEffectAtPowerUp = false};
}

template <typename... Parts>
std::vector<ConfigBit> joined(std::vector<ConfigBit> first, Parts... rest)
{
    (first.insert(first.end(), rest.begin(), rest.end()), ...);
    return first;
}

// A field of `count` bits named STEM<count-1> down to STEM0, its lowest bit
// at `lowest`; `factory` is the field's value as the chip comes (a 0 bit
// programmed), as the datasheets write it ("CKSEL3..0 = 0010").
std::vector<ConfigBit> pagedProtocolField(const char *stem, int count, int lowest, const char *meaning,
                                          unsigned factory)
{
    std::vector<ConfigBit> bits;
    for (int bit = count - 1; bit >= 0; --bit)
        bits.push_back({QLatin1String(stem) + QString::number(bit), lowest + bit, lowest + bit,
                        QStringLiteral("%1, bit %2").arg(QLatin1String(meaning)).arg(bit), ((factory >> bit) & 1) == 0,
                        true});
    return bits;
}

std::vector<ConfigBit> startUpAndClock(unsigned clockSelect)
{
    return joined(pagedProtocolField("SUT", 2, 4, "start-up time select", 0b10),
                  pagedProtocolField("CKSEL", 4, 0, "clock source select", clockSelect));
}

// The clock of the paged-protocol chips: CKDIV8, CKOUT, SUT1..0, CKSEL3..0, factory
// 0x62 (the internal 8 MHz oscillator divided by 8; the ATtiny2313 has it
// at CKSEL 0100, 0x64).
std::vector<ConfigBit> clockLowFuse(unsigned clockSelect = 0b0010)
{
    return joined(std::vector<ConfigBit>{pagedProtocolBit("CKDIV8", 7, "clock divided by 8", true),
                                         pagedProtocolBit("CKOUT", 6, "clock output on its pin")},
                  startUpAndClock(clockSelect));
}

// The ATmega8, ATmega16 and ATmega32: BODLEVEL, BODEN, SUT1..0, CKSEL3..0,
// factory 0xE1 (the internal 1 MHz oscillator).
std::vector<ConfigBit> brownOutClockLowFuse()
{
    return joined(std::vector<ConfigBit>{pagedProtocolBit("BODLEVEL", 7, "brown-out level 4.0 V (else 2.7 V)"),
                                         pagedProtocolBit("BODEN", 6, "brown-out detector enabled")},
                  startUpAndClock(0b0001));
}

std::vector<ConfigBit> bodLevel(int count = 3, int lowest = 0)
{
    return pagedProtocolField("BODLEVEL", count, lowest, "brown-out detector level", 0xFF);
}

// BOOTSZ1..0 programmed (the largest boot loader section), BOOTRST.
std::vector<ConfigBit> bootSize()
{
    return joined(pagedProtocolField("BOOTSZ", 2, 1, "boot loader size", 0b00),
                  std::vector<ConfigBit>{pagedProtocolBit("BOOTRST", 0, "reset starts the boot loader")});
}

ConfigBit resetDisableBit(int position)
{
    return pagedProtocolBit("RSTDISBL", position, "RESET pin disabled (it becomes an I/O pin)");
}

ConfigBit debugWireBit(int position)
{
    return pagedProtocolBit("DWEN", position, "debugWIRE enabled (it takes over the RESET pin)");
}

ConfigBit watchdogBit(int position)
{
    return pagedProtocolBit("WDTON", position, "watchdog always on");
}

ConfigBit eesaveBit(int position)
{
    return pagedProtocolBit("EESAVE", position, "EEPROM kept through a chip erase");
}

ConfigBit selfProgrammingBit(int position)
{
    return pagedProtocolBit("SELFPRGEN", position, "self-programming enabled");
}

// RESET and the SPI pins are the adapter's way in: a chip whose RESET
// pin is an I/O pin, or taken over by debugWIRE, is out of its reach.
Lockout resetDisabled(int position)
{
    return {.mask = quint8(1 << position),
            .safeValues = {quint8(1 << position)},
            .consequence = QStringLiteral("RSTDISBL makes the RESET pin an I/O pin: serial programming needs RESET, "
                                          "so only a high-voltage programmer could reach the chip again")};
}

Lockout debugWireEnabled(int position)
{
    return {.mask = quint8(1 << position),
            .safeValues = {quint8(1 << position)},
            .consequence = QStringLiteral("DWEN hands the RESET pin to debugWIRE: serial programming cannot enter "
                                          "until a debugWIRE tool or a high-voltage programmer clears it")};
}

// A clock source the board may not have stops the chip, and with it its
// serial programming, until one is fitted.
Lockout clockSource(quint8 mask, std::vector<quint8> internalSources)
{
    return {.mask = mask,
            .safeValues = std::move(internalSources),
            .consequence = QStringLiteral("this clock select needs an external clock, crystal, resonator or RC on "
                                          "the board: without it the chip does not run, and serial programming "
                                          "does not answer")};
}

std::vector<ConfigBit> resetAndDebugHigh()
{
    return {resetDisableBit(7), debugWireBit(6), pagedProtocolSpien(5), watchdogBit(4), eesaveBit(3)};
}

ConfigByteDescription pagedProtocolLock(bool bootLockBits, qint32 writeWaitMs)
{
    std::vector<ConfigBit> bits{pagedProtocolBit("LB1", 0, "further programming disabled"),
                                pagedProtocolBit("LB2", 1, "with LB1: verification disabled too")};
    if (bootLockBits)
        bits = joined(bits,
                      std::vector<ConfigBit>{pagedProtocolBit("BLB01", 2, "application section: SPM writes disabled"),
                                             pagedProtocolBit("BLB02", 3,
                                                              "application section: LPM from the boot "
                                                              "loader disabled"),
                                             pagedProtocolBit("BLB11", 4, "boot loader section: SPM writes disabled"),
                                             pagedProtocolBit("BLB12", 5,
                                                              "boot loader section: LPM from the "
                                                              "application disabled")});
    return pagedProtocolConfigByte("lock", 0xE0, ReadLockBits, 0x00, std::move(bits), writeWaitMs);
}

// The paged-protocol chips check the echo of Programming Enable and report RDY/BSY;
// the ATmega8, ATmega16 and ATmega32 are not polled, so each write waits
// its full time or until the byte written reads back.
constexpr IspProtocol PagedProtocol{.echoChecked = true, .readyPolled = true};
constexpr IspProtocol UnpolledPagedProtocol{.echoChecked = true, .readyPolled = false};

constexpr quint8 WriteLowFuse = 0xA0;
constexpr quint8 WriteHighFuse = 0xA8;
constexpr quint8 WriteExtendedFuse = 0xA4;
constexpr quint8 HighOrExtended = 0x08;
constexpr quint8 ReadCalibration = 0x38;

ConfigByteDescription calibrationByte(quint8 index)
{
    return {.name = QStringLiteral("calibration"),
            .writeBase = 0xFF,
            .valueInByte4 = false,
            .writable = false,
            .readInstruction = ReadCalibration,
            .readByte2 = 0x00,
            .readByte3 = index,
            .bits = {},
            .writeWaitMs = 0,
            .protocol = {},
            .lockouts = {},
            .takesEffectAtPowerUp = false};
}

// A paged-protocol chip's memories: flash words, flash page words, EEPROM bytes.
struct PagedProtocolSizes {
    qint32 flashWords;
    qint32 pageWords;
    qint32 eepromBytes;
    qint32 eepromPageBytes = 0;  // 0: no EEPROM page mode
};

// The datasheets' t_WD_FLASH, t_WD_ERASE, t_WD_EEPROM and t_WD_FUSE (also
// for the lock bits), in microseconds: the row's chip's, and the longest of
// another chip that answers with the same signature. The program waits the
// longer of the two rounded up to whole milliseconds.
struct PagedProtocolWaits {
    ChipBusyTimes busy;
    ChipBusyTimes sameSignature{};
};

constexpr PagedProtocolWaits SlowEepromWaits{{4500, 9000, 9000, 4500}};   // t_WD_EEPROM 9.0 ms
constexpr PagedProtocolWaits QuickEepromWaits{{4500, 9000, 3600, 4500}};  // t_WD_EEPROM 3.6 ms
constexpr PagedProtocolWaits TinyWaits{{4500, 9000, 4000, 4500}};         // t_WD_EEPROM 4.0 ms
// The ATtiny2313A answers with the ATtiny2313's signature. Its own table of
// times was not found; it is waited for as long as its kin (ATtiny13A,
// ATtiny25/45/85) take to erase and as avrdude's part data gives the rest.
constexpr PagedProtocolWaits Tiny2313Waits{{4500, 4000, 4000, 4500}, {4500, 9000, 4500, 9000}};

qint32 roundedUpMs(qint32 us)
{
    return (us + 999) / 1000;
}

// What the program waits for a paged-protocol chip: its times, or another's that
// answers with the same signature, whichever are longer.
ChipBusyTimes waitedFor(const PagedProtocolWaits &waits)
{
    return {.pageWriteUs = qMax(waits.busy.pageWriteUs, waits.sameSignature.pageWriteUs),
            .eraseUs = qMax(waits.busy.eraseUs, waits.sameSignature.eraseUs),
            .eepromUs = qMax(waits.busy.eepromUs, waits.sameSignature.eepromUs),
            .configUs = qMax(waits.busy.configUs, waits.sameSignature.configUs)};
}

constexpr bool BootLockBits = true;    // a boot loader section, and its lock bits BLB01..BLB12
constexpr bool NoBootSection = false;  // LB1 and LB2 only

// A fuse byte's bits, and the values of them that would shut the adapter out.
struct FuseBits {
    std::vector<ConfigBit> bits;
    std::vector<Lockout> lockouts;
};

struct PagedProtocolFuses {
    FuseBits low;
    FuseBits high;
    std::optional<FuseBits> extended;  // not on every chip
};

// A paged-protocol chip's row: the EEPROM reads 0xFF while a byte is written, and
// is erased with the flash unless EESAVE is programmed.
ChipDescription pagedProtocolChip(const char *name, PagedProtocolSizes sizes, PagedProtocolWaits waits,
                                  IspProtocol protocol, bool bootLockBits, PagedProtocolFuses fuses,
                                  quint8 calibrationBytes)
{
    const ChipBusyTimes waited = waitedFor(waits);
    const auto fuseByte = [&waited](const char *fuseName, quint8 writeBase, quint8 readInstruction, quint8 readByte2,
                                    FuseBits &bits) {
        return pagedProtocolConfigByte(fuseName, writeBase, readInstruction, readByte2, std::move(bits.bits),
                                       roundedUpMs(waited.configUs), std::move(bits.lockouts));
    };
    std::vector<ConfigByteDescription> fuseList{fuseByte("low", WriteLowFuse, ReadFuseBits, 0x00, fuses.low),
                                                fuseByte("high", WriteHighFuse, ReadLockBits, HighOrExtended,
                                                         fuses.high)};
    if (fuses.extended)
        fuseList.push_back(fuseByte("extended", WriteExtendedFuse, ReadFuseBits, HighOrExtended, *fuses.extended));
    std::vector<ConfigByteDescription> calibration;
    for (quint8 index = 0; index < calibrationBytes; ++index)
        calibration.push_back(calibrationByte(index));
    return {.name = QLatin1String(name),
            .flashWords = sizes.flashWords,
            .pageWords = sizes.pageWords,
            .pageWriteWaitMs = roundedUpMs(waited.pageWriteUs),
            .eraseWaitMs = roundedUpMs(waited.eraseUs),
            .eeprom = eepromMemory(sizes.eepromBytes, roundedUpMs(waited.eepromUs), {0xFF, 0xFF}, {},
                                   sizes.eepromPageBytes),
            .eepromErase = EepromErase::UnlessEesave,
            .lock = pagedProtocolLock(bootLockBits, roundedUpMs(waited.configUs)),
            .fuses = std::move(fuseList),
            .libcFuses = nullptr,
            .calibration = std::move(calibration),
            .protocol = protocol,
            .lockMode3HidesSignature = false,
            .busy = waits.busy};
}

// The ATmega48/88/168/328P and ATtiny25/45/85: CKDIV8, CKOUT, SUT1..0,
// CKSEL3..0 low; RSTDISBL, DWEN, SPIEN, WDTON, EESAVE and three more bits
// high; the extended byte's bits as the chip has them. The clock selects
// given are the internal oscillators, which always run.
PagedProtocolFuses resetAndDebugFuses(std::vector<quint8> internalClocks, std::vector<ConfigBit> highLowBits,
                                      std::vector<ConfigBit> extended)
{
    return {.low = {clockLowFuse(), {clockSource(0x0F, std::move(internalClocks))}},
            .high = {joined(resetAndDebugHigh(), highLowBits), {resetDisabled(7), debugWireEnabled(6)}},
            .extended = FuseBits{std::move(extended), {}}};
}

// CKSEL 0010 the internal 8 MHz oscillator, 0011 the 128 kHz one.
std::vector<quint8> megaInternalClocks()
{
    return {0x02, 0x03};
}

// The ATmega48, 88 and 168, with or without P: BODLEVEL2..0 high; in the
// extended byte SELFPRGEN where there is no boot loader section (the 48s),
// else its size and BOOTRST.
ChipDescription megaX8(const char *name, PagedProtocolSizes sizes, bool bootSection)
{
    return pagedProtocolChip(name, sizes, QuickEepromWaits, PagedProtocol, bootSection,
                             resetAndDebugFuses(megaInternalClocks(), bodLevel(),
                                                bootSection ? bootSize()
                                                            : std::vector<ConfigBit>{selfProgrammingBit(0)}),
                             1);
}

// The ATtiny25, 45 and 85: BODLEVEL2..0 high, SELFPRGEN extended. CKSEL
// 0001 the PLL, 0010 the 8 MHz oscillator, 0011 the ATtiny15 mode's 6.4
// MHz, 0100 the 128 kHz one. The datasheet also names a calibration byte
// for the 6.4 MHz mode, but gives no serial read of it.
ChipDescription tinyX5(const char *name, PagedProtocolSizes sizes)
{
    return pagedProtocolChip(name, sizes, TinyWaits, PagedProtocol, NoBootSection,
                             resetAndDebugFuses({0x01, 0x02, 0x03, 0x04}, bodLevel(), {selfProgrammingBit(0)}), 1);
}

// The ATmega8, ATmega16 and ATmega32: two fuse bytes, BODLEVEL, BODEN,
// SUT1..0, CKSEL3..0 low (CKSEL 0001 to 0100 the internal oscillator at 1,
// 2, 4 or 8 MHz); the high byte's top two bits as the chip has them, then
// SPIEN, CKOPT, EESAVE, BOOTSZ1..0, BOOTRST.
PagedProtocolFuses brownOutFuses(std::vector<ConfigBit> highTopBits, std::vector<Lockout> highLockouts)
{
    return {.low = {brownOutClockLowFuse(), {clockSource(0x0F, {0x01, 0x02, 0x03, 0x04})}},
            .high = {joined(highTopBits,
                            std::vector<ConfigBit>{
                                pagedProtocolSpien(5),
                                pagedProtocolBit("CKOPT", 4, "oscillator option: full swing, or built-in capacitors"),
                                eesaveBit(3)},
                            bootSize()),
                     std::move(highLockouts)},
            .extended = std::nullopt};
}

// OCDEN and JTAGEN, JTAG on at the factory; the JTAG pins are not the
// adapter's, so they shut nothing out.
std::vector<ConfigBit> jtagBits()
{
    return {pagedProtocolBit("OCDEN", 7, "on-chip debugging enabled"),
            pagedProtocolBit("JTAGEN", 6, "JTAG interface enabled", true)};
}

// The ATmega644P and ATmega1284P: the ATmega328P's clock, OCDEN, JTAGEN,
// SPIEN, WDTON, EESAVE, BOOTSZ1..0, BOOTRST high (factory 0x99),
// BODLEVEL2..0 extended.
PagedProtocolFuses jtagFuses()
{
    return {.low = {clockLowFuse(), {clockSource(0x0F, megaInternalClocks())}},
            .high = {joined(jtagBits(), std::vector<ConfigBit>{pagedProtocolSpien(5), watchdogBit(4), eesaveBit(3)},
                            bootSize()),
                     {}},
            .extended = FuseBits{bodLevel(), {}}};
}

// The ATtiny13: two fuse bytes, SPIEN and EESAVE in the low one; CKSEL1..0
// 01 the internal 4.8 MHz, 10 the 9.6 MHz, 11 the 128 kHz oscillator, 00
// an external clock.
PagedProtocolFuses tiny13Fuses()
{
    return {.low = {joined(std::vector<ConfigBit>{pagedProtocolSpien(7), eesaveBit(6), watchdogBit(5),
                                                  pagedProtocolBit("CKDIV8", 4, "clock divided by 8", true)},
                           pagedProtocolField("SUT", 2, 2, "start-up time select", 0b10),
                           pagedProtocolField("CKSEL", 2, 0, "clock source select", 0b10)),
                    {clockSource(0x03, {0x01, 0x02, 0x03})}},
            .high = {joined(std::vector<ConfigBit>{selfProgrammingBit(4), debugWireBit(3)}, bodLevel(2, 1),
                            std::vector<ConfigBit>{resetDisableBit(0)}),
                     {resetDisabled(0), debugWireEnabled(3)}},
            .extended = std::nullopt};
}

// The ATtiny2313: CKSEL 0010 the internal 4 MHz, 0100 the 8 MHz, 0110 the
// 128 kHz oscillator; DWEN, EESAVE, SPIEN, WDTON, BODLEVEL2..0, RSTDISBL
// high.
PagedProtocolFuses tiny2313Fuses()
{
    return {
        .low = {clockLowFuse(0b0100), {clockSource(0x0F, {0x02, 0x04, 0x06})}},
        .high = {joined(std::vector<ConfigBit>{debugWireBit(7), eesaveBit(6), pagedProtocolSpien(5), watchdogBit(4)},
                        bodLevel(3, 1), std::vector<ConfigBit>{resetDisableBit(0)}),
                 {resetDisabled(0), debugWireEnabled(7)}},
        .extended = FuseBits{{selfProgrammingBit(0)}, {}}};
}

// The AT90S chips program each flash byte as it is written; the ATmega103
// loads a page buffer of 128 words and programs it with one page write.
// Every EEPROM byte erases itself before it is written; the datasheets
// give up to 9 ms for it over the supply range (t_WD_PROG, t_WD_EEPROM),
// and the polling values P1 and P2 per chip. The paged-protocol chips read 0xFF
// from an EEPROM byte being written.
constexpr qint32 EepromWriteWaitMs = 9;
constexpr qint32 At90sEraseWaitMs = 20;

// The older chips' busy times are taken as the program's waits: the
// flash page write's and the erase's, the EEPROM's and the lock and fuse
// writes'.
ChipBusyTimes waitedBusyTimes(qint32 pageWriteMs, qint32 eraseMs)
{
    return {.pageWriteUs = pageWriteMs * 1000,
            .eraseUs = eraseMs * 1000,
            .eepromUs = EepromWriteWaitMs * 1000,
            .configUs = ConfigWriteWaitMs * 1000};
}

ChipDescription at90sChip(const char *name, qint32 flashWords, qint32 eepromBytes, std::array<quint8, 2> busyValues,
                          LockRead lockRead, Fuses fuses, const LibcFuseLayout *libcFuses = nullptr)
{
    return {.name = QLatin1String(name),
            .flashWords = flashWords,
            .pageWords = 0,
            .pageWriteWaitMs = 0,
            .eraseWaitMs = At90sEraseWaitMs,
            .eeprom = eepromMemory(eepromBytes, EepromWriteWaitMs, busyValues),
            .eepromErase = EepromErase::Erased,
            .lock = lockBits(lockRead),
            .fuses = fuseBytes(fuses),
            .libcFuses = libcFuses,
            .calibration = {},
            .protocol = {},
            .lockMode3HidesSignature = true,
            .busy = waitedBusyTimes(0, At90sEraseWaitMs)};
}

const std::vector<Chip> &chips()
{
    // clang-format off
    static const std::vector<Chip> rows{
        {0x90, 0x01, "1200", at90sChip("AT90S1200", 512, 64, {0x00, 0xFF}, LockRead::None, Fuses::None)},
        {0x91, 0x01, "2313", at90sChip("AT90S2313", 1024, 128, {0x80, 0x7F}, LockRead::None, Fuses::None)},
        {0x91, 0x05, "2333",
         at90sChip("AT90S2333", 1024, 128, {0x00, 0xFF}, LockRead::Bits1And2, Fuses::BrownOutAndClock)},
        {0x92, 0x03, "4433",
         at90sChip("AT90S4433", 2048, 256, {0x00, 0xFF}, LockRead::Bits1And2, Fuses::BrownOutAndClock)},
        {0x93, 0x03, "8535",
         at90sChip("AT90S8535", 4096, 512, {0x00, 0xFF}, LockRead::Bits7And6, Fuses::StartUp8535,
                   &at90s8535LibcFuses())},
        {0x93, 0x01, "8515", at90sChip("AT90S8515", 4096, 512, {0x80, 0x7F}, LockRead::None, Fuses::None)},
        {0x97,
         0x01,
         "m103",
         {.name = QStringLiteral("ATMega103"),
          .flashWords = 65536,
          .pageWords = 128,
          .pageWriteWaitMs = 56,
          .eraseWaitMs = 112,
          .eeprom = eepromMemory(4096, EepromWriteWaitMs, {0x80, 0x7F}),
          .eepromErase = EepromErase::UnlessEesave,
          .lock = lockBits(LockRead::Bits1And2),
          .fuses = fuseBytes(Fuses::StartUpAndEesave),
          .libcFuses = &atmega103LibcFuses(),
          .calibration = {},
          .protocol = {},
          .lockMode3HidesSignature = false,
          .busy = waitedBusyTimes(56, 112)}},
        {0x92, 0x05, "m48", megaX8("ATmega48", {2048, 32, 256, 4}, NoBootSection)},
        {0x92, 0x0A, "m48p", megaX8("ATmega48P", {2048, 32, 256, 4}, NoBootSection), {{"m48pa", "ATmega48PA"}}},
        {0x93, 0x0A, "m88", megaX8("ATmega88", {4096, 32, 512, 4}, BootLockBits)},
        {0x93, 0x0F, "m88p", megaX8("ATmega88P", {4096, 32, 512, 4}, BootLockBits), {{"m88pa", "ATmega88PA"}}},
        {0x94, 0x06, "m168", megaX8("ATmega168", {8192, 64, 512, 4}, BootLockBits)},
        {0x94, 0x0B, "m168p", megaX8("ATmega168P", {8192, 64, 512, 4}, BootLockBits), {{"m168pa", "ATmega168PA"}}},
        // The ATmega328P's boot loader size is in the high byte, its
        // brown-out level in the extended one.
        {0x95, 0x0F, "m328p",
         pagedProtocolChip("ATmega328P", {16384, 64, 1024, 4}, QuickEepromWaits, PagedProtocol, BootLockBits,
                           resetAndDebugFuses(megaInternalClocks(), bootSize(), bodLevel()), 1)},
        // Four calibration bytes, for the internal 1, 2, 4 and 8 MHz.
        {0x93, 0x07, "m8",
         pagedProtocolChip("ATmega8", {4096, 32, 512}, SlowEepromWaits, UnpolledPagedProtocol, BootLockBits,
                           brownOutFuses({resetDisableBit(7), watchdogBit(6)}, {resetDisabled(7)}), 4),
         {{"m8a", "ATmega8A"}}},
        // The ATmega16's instruction table lists Poll RDY/BSY, and the EEPROM
        // page instructions as ones not every chip has; its programming
        // steps wait t_WD or read the byte back, and write the EEPROM a byte
        // at a time, as the ATmega32's do. Four calibration bytes, as the
        // ATmega8's.
        {0x94, 0x03, "m16",
         pagedProtocolChip("ATmega16", {8192, 64, 512}, SlowEepromWaits, UnpolledPagedProtocol, BootLockBits,
                           brownOutFuses(jtagBits(), {}), 4),
         {{"m16a", "ATmega16A"}}},
        {0x95, 0x02, "m32",
         pagedProtocolChip("ATmega32", {16384, 64, 1024}, SlowEepromWaits, UnpolledPagedProtocol, BootLockBits,
                           brownOutFuses(jtagBits(), {}), 4),
         {{"m32a", "ATmega32A"}}},
        // Their datasheets give no t_WD_FUSE; their A and PA successors'
        // give 4.5 ms.
        {0x96, 0x0A, "m644p",
         pagedProtocolChip("ATmega644P", {32768, 128, 2048, 8}, SlowEepromWaits, PagedProtocol, BootLockBits,
                           jtagFuses(), 1),
         {{"m644pa", "ATmega644PA"}}},
        {0x97, 0x05, "m1284p",
         pagedProtocolChip("ATmega1284P", {65536, 128, 4096, 8}, QuickEepromWaits, PagedProtocol, BootLockBits,
                           jtagFuses(), 1)},
        // Two calibration bytes: the 9.6 MHz and the 4.8 MHz oscillator's.
        {0x90, 0x07, "t13",
         pagedProtocolChip("ATtiny13", {512, 16, 64, 4}, TinyWaits, PagedProtocol, NoBootSection, tiny13Fuses(), 2),
         {{"t13a", "ATtiny13A"}}},
        {0x91, 0x08, "t25", tinyX5("ATtiny25", {1024, 16, 128, 4})},
        {0x92, 0x06, "t45", tinyX5("ATtiny45", {2048, 32, 256, 4})},
        {0x93, 0x0B, "t85", tinyX5("ATtiny85", {4096, 32, 512, 4})},
        // Both the ATtiny2313 and the 2313A have the 8 MHz oscillator's
        // calibration byte first; the 2313A has the 4 MHz one's at address
        // 1 (the 2313's instruction table names address 0 only).
        {0x91, 0x0A, "t2313",
         pagedProtocolChip("ATtiny2313", {1024, 16, 128, 4}, Tiny2313Waits, PagedProtocol, NoBootSection,
                           tiny2313Fuses(), 2),
         {{"t2313a", "ATtiny2313A"}}},
    };
    // clang-format on
    return rows;
}

qint32 longestEraseWait()
{
    qint32 longest = 0;
    for (const Chip &chip : chips())
        longest = qMax(longest, chip.description.eraseWaitMs);
    return longest;
}

// A row's chip with every memory reached the chip's way.
ChipDescription described(const Chip &chip)
{
    ChipDescription description = chip.description;
    description.eeprom.protocol = description.lock.protocol = description.protocol;
    for (ConfigByteDescription &memory : description.fuses)
        memory.protocol = description.protocol;
    for (ConfigByteDescription &memory : description.calibration)
        memory.protocol = description.protocol;
    for (const Variant &variant : chip.variants)
        description.variants.push_back({QLatin1String(variant.partId), QLatin1String(variant.name)});
    return description;
}

const Chip *rowFor(quint8 signature1, quint8 signature2)
{
    for (const Chip &chip : chips()) {
        if (chip.signature1 == signature1 && chip.signature2 == signature2)
            return &chip;
    }
    return nullptr;
}

}  // namespace

qint32 flashEndForSignature(quint8 signature1)
{
    for (const FlashSize &size : flashSizes) {
        if (size.signature1 == signature1)
            return size.flashEnd;
    }
    return 0;
}

bool isInChipTable(quint8 signature1, quint8 signature2)
{
    return rowFor(signature1, signature2) != nullptr;
}

bool isAt90sGeneration(quint8 signature1, quint8 signature2)
{
    return signature1 >= 0x90 && signature1 <= 0x93 && signature2 >= 0x01 && signature2 <= 0x05;
}

ChipDescription chipForSignature(quint8 signature1, quint8 signature2)
{
    if (const Chip *chip = rowFor(signature1, signature2))
        return described(*chip);
    return {.name = QStringLiteral("not found"),
            .flashWords = 0,
            .pageWords = 0,
            .pageWriteWaitMs = 0,
            .eraseWaitMs = longestEraseWait(),
            .eeprom = {},
            .eepromErase = EepromErase::Unknown,
            .lock = {},
            .fuses = {},
            .libcFuses = nullptr,
            .calibration = {},
            .protocol = {},
            .lockMode3HidesSignature = false,
            .busy = {}};
}

std::optional<QString> unsupportedChipName(quint8 signature1, quint8 signature2)
{
    for (const RefusedChip &chip : refusedChips) {
        if (chip.signature1 == signature1 && chip.signature2 == signature2)
            return QLatin1String(chip.name) + QStringLiteral(" (") + QLatin1String(chip.reason) + u')';
    }
    return std::nullopt;
}

std::optional<QString> chipNameForPart(const QString &part)
{
    const auto names = [&part](QLatin1String text) { return part.compare(text, Qt::CaseInsensitive) == 0; };
    for (const Chip &chip : chips()) {
        bool named = names(QLatin1String(chip.partId)) || part.compare(chip.description.name, Qt::CaseInsensitive) == 0;
        for (const Variant &variant : chip.variants)
            named = named || names(QLatin1String(variant.partId)) || names(QLatin1String(variant.name));
        if (named)
            return chip.description.name;
    }
    return std::nullopt;
}

std::optional<ChipDescription> chipNamed(const QString &name)
{
    for (const Chip &chip : chips()) {
        if (name.compare(chip.description.name, Qt::CaseInsensitive) == 0)
            return described(chip);
    }
    return std::nullopt;
}

bool chipAnswersTo(const ChipDescription &chip, const QString &name)
{
    if (name.compare(chip.name, Qt::CaseInsensitive) == 0)
        return true;
    return std::any_of(chip.variants.begin(), chip.variants.end(), [&name](const ChipVariant &variant) {
        return name.compare(variant.name, Qt::CaseInsensitive) == 0;
    });
}

QStringList partIds()
{
    QStringList ids;
    for (const Chip &chip : chips()) {
        ids << QLatin1String(chip.partId);
        for (const Variant &variant : chip.variants)
            ids << QLatin1String(variant.partId);
    }
    ids.sort();
    return ids;
}

std::vector<ChipMemory> tableMemories()
{
    // A memory new to the list goes before the first of the chip's later
    // memories the list has, so that every chip's order holds.
    std::vector<ChipMemory> memories;
    for (const Chip &chip : chips()) {
        const std::vector<ChipMemory> own = described(chip).memories();
        for (auto memory = own.begin(); memory != own.end(); ++memory) {
            if (memoryNamed(memories, memory->name))
                continue;
            auto before = memories.end();
            for (auto later = memory + 1; later != own.end() && before == memories.end(); ++later)
                before = std::find_if(memories.begin(), memories.end(),
                                      [&](const ChipMemory &listed) { return listed.name == later->name; });
            memories.insert(before, *memory);
        }
    }
    return memories;
}

std::vector<ChipRow> chipRows()
{
    std::vector<ChipRow> rows;
    for (const Chip &chip : chips())
        rows.push_back(
            {{AtmelVendorCode, chip.signature1, chip.signature2}, QLatin1String(chip.partId), described(chip)});
    return rows;
}

const ConfigByteDescription *ChipDescription::fuse(const QString &fuseName) const
{
    for (const ConfigByteDescription &fuseByte : fuses) {
        if (fuseByte.name.compare(fuseName, Qt::CaseInsensitive) == 0)
            return &fuseByte;
    }
    return nullptr;
}

std::vector<ChipMemory> ChipDescription::memories() const
{
    MemoryDescription flash = flashMemory(flashWords);
    flash.pageBytes = pageWords * 2;
    flash.protocol = protocol;
    std::vector<ChipMemory> list{
        {.name = QStringLiteral("flash"), .kind = MemoryKind::Flash, .cells = flash, .bytes = {}}};
    if (eeprom.size > 0)
        list.push_back({.name = QStringLiteral("eeprom"), .kind = MemoryKind::Eeprom, .cells = eeprom, .bytes = {}});
    if (!lock.bits.empty())
        list.push_back({.name = QStringLiteral("lock"), .kind = MemoryKind::Lock, .cells = {}, .bytes = {lock}});
    for (const ConfigByteDescription &fuseByte : fuses)
        list.push_back({.name = fuseMemoryName(fuseByte), .kind = MemoryKind::Fuse, .cells = {}, .bytes = {fuseByte}});
    if (!calibration.empty())
        list.push_back(
            {.name = QStringLiteral("calibration"), .kind = MemoryKind::ReadOnly, .cells = {}, .bytes = calibration});
    list.push_back({.name = QStringLiteral("signature"),
                    .kind = MemoryKind::ReadOnly,
                    .cells = {},
                    .bytes = signatureBytes(protocol)});
    return list;
}

ErasedMemories erasedMemories(const ChipDescription &chip, std::optional<bool> eesaveProgrammed, bool lockBits)
{
    // "flash, EEPROM and lock bits": what went, in the order the chip holds them.
    const auto listed = [lockBits](QStringList parts) {
        if (lockBits)
            parts << QStringLiteral("lock bits");
        const QString last = parts.takeLast();
        return parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    };
    const QString flash = QStringLiteral("flash");
    const QString eeprom = QStringLiteral("EEPROM");
    switch (chip.eepromErase) {
    case EepromErase::Erased:
        return {listed({flash, eeprom}), QStringLiteral("erased: all")};
    case EepromErase::UnlessEesave:
        if (!eesaveProgrammed)
            return {listed({flash, eeprom}) + QStringLiteral(" (unless EESAVE is programmed)"),
                    QStringLiteral("erased: all?")};
        if (*eesaveProgrammed)
            return {listed({flash}) + QStringLiteral(" (the EEPROM is kept: EESAVE is programmed)"),
                    QStringLiteral("flash erased")};
        return {listed({flash, eeprom}), QStringLiteral("erased: all")};
    case EepromErase::Unknown:
        break;
    }
    return {listed({flash}) + QStringLiteral(", and the EEPROM as the chip does"), QStringLiteral("erased")};
}
