#pragma once

#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

// How a simulated chip programs its flash. Times are in milliseconds on the
// program's tick counter; 0 means not busy at all.
struct SimChipProgramming {
    int pageWords = 0;  // page buffer size; 0: each byte is programmed as it is written
    quint32 pageWriteBusyMs = 0;
    quint32 eraseBusyMs = 0;
};

// A simulated chip's data EEPROM. Each byte write erases its location and
// then writes it, keeping the chip busy for writeBusyMs (on the program's
// tick counter): during the first half, the erase, a read of that location
// answers pollErasing (P1 in the datasheets), then pollWriting (P2).
struct SimChipEeprom {
    int bytes = 0;  // 0: no EEPROM, it reads 0xFF and takes no writes
    quint32 writeBusyMs = 0;
    quint8 pollErasing = 0xFF;
    quint8 pollWriting = 0xFF;
    bool eesaveFuse = false;  // the chip has a fuse that keeps the EEPROM through Chip Erase
};

// A simulated AT90S or ATmega103 target on the adapter. It sees only what
// a real chip sees: the RESET level, SCK edges and MOSI; it drives MISO.
// Its serial programming unit works while RESET is low:
//  - MOSI is sampled on the rising edge of SCK; MISO changes on the falling
//    edge, so it is stable while SCK is high, when the programmer samples;
//  - bytes are framed into 4-byte instructions from the moment RESET goes
//    low; during each byte the chip shifts out the byte it received before
//    (so the 0x53 of Programming Enable comes back during the third byte),
//    except that byte 4 of a read carries the data;
//  - nothing but Programming Enable is carried out until one was received
//    after RESET went low; releasing RESET leaves programming mode;
//  - a byte write ANDs into the flash (only Chip Erase sets bits again)
//    and may keep the chip busy for a while, ignoring instructions;
//  - a chip with pages (the ATmega103) programs nothing on a byte write:
//    it loads the byte into its page buffer by the address bits within the
//    page. Write Program Memory Page (0x4C, the page's word address in
//    bytes 2 and 3) ANDs the buffer into that page and erases the buffer,
//    as does each edge of RESET. Page writes and Chip Erase keep it busy;
//  - Read EEPROM (0xA0) and Write EEPROM (0xC0) take the byte address in
//    bytes 2 and 3. A write sets the byte to exactly the value and keeps
//    the chip busy, but a read of the byte being written is answered
//    meanwhile with the polling values (data polling). Chip Erase erases
//    the EEPROM too, unless the chip's EESAVE fuse is programmed.
// Addresses beyond the flash or the EEPROM wrap around, as the chips ignore
// the upper address bits; a chip without flash or EEPROM reads 0xFF there.
class SimChip {
public:
    enum class Miso { Driven, StuckHigh, StuckLow };

    struct Counters {
        quint64 lineOperations = 0;      // every set or read of a line
        quint64 programmingEnables = 0;
        quint64 chipErases = 0;
        quint64 signatureReads = 0;
        quint64 flashReads = 0;          // read instructions carried out
        quint64 flashWrites = 0;         // byte writes or page buffer loads carried out
        quint64 pageWrites = 0;
        quint64 eepromReads = 0;         // data polling reads included
        quint64 eepromWrites = 0;
        quint64 ignoredInstructions = 0; // not in programming mode, busy, or unknown
    };

    SimChip(std::array<quint8, 3> signature, int flashWords, Miso miso = Miso::Driven,
            SimChipProgramming programming = {}, SimChipEeprom eeprom = {});

    // The lines as the chip sees them. Each call is one line operation.
    // Inline: a flash operation makes 196 of them per word.
    void setMosi(bool high)
    {
        ++counters.lineOperations;
        mosi_ = high;
    }
    void setSck(bool high);
    void setReset(bool high);
    bool miso()
    {
        ++counters.lineOperations;
        return misoNow();
    }
    // The level MISO has now, looked at without a line operation (as a
    // converter that keeps its own copy of CTS sees it change).
    bool misoNow() const
    {
        if (misoMode_ != Miso::Driven)
            return misoMode_ == Miso::StuckHigh;
        // With RESET high the chip runs its program and does not drive MISO.
        return !reset_ && misoLevel_;
    }

    int flashWords() const { return int(flash_.size()); }
    std::vector<quint16> &flash() { return flash_; }
    std::vector<quint8> &eeprom() { return eeprom_; }
    bool inProgrammingMode() const { return programming_; }

    // Time after each byte write during which instructions are ignored,
    // measured on the program's tick counter. 0 (the default) means none.
    void setWriteBusyTime(quint32 ms) { writeBusyMs_ = ms; }
    // The same after each EEPROM byte write (the model's write time until set).
    void setEepromWriteBusyTime(quint32 ms) { eepromModel_.writeBusyMs = ms; }
    // The EESAVE fuse, unprogrammed as the chip leaves the factory. A chip
    // without the fuse keeps no EEPROM through Chip Erase either way.
    void setEesaveProgrammed(bool programmed) { eesave_ = programmed; }

    Counters counters;

    // The port behind the lines was closed: RESET goes back high (the
    // break ends) and the programming unit is idle. Not a line operation
    // of the program, so it is not counted.
    void releaseLines();

private:
    enum class Instruction {
        ProgrammingEnable,
        ChipErase,
        ReadSignature,
        ReadFlash,
        WriteFlash,
        WriteFlashPage,
        ReadEeprom,
        WriteEeprom,
        Unknown
    };
    static Instruction decode(const std::array<quint8, 4> &bytes, bool paged);

    void leaveProgrammingUnit();
    void clockRising();
    void byteReceived(quint8 byte);
    bool carriesOut();
    quint8 readByte(quint16 address, bool high) const;
    void writeByte(quint16 address, bool high, quint8 value);
    void loadByte(quint16 address, bool high, quint8 value);
    void writePage(quint16 address);
    size_t eepromLocation(quint16 address) const { return address & (eeprom_.size() - 1); }
    quint8 readEeprom(quint16 address) const;
    std::optional<quint8> eepromPolling(quint16 address) const;
    void writeEeprom(quint16 address, quint8 value);
    void startBusy(quint32 ms, std::optional<size_t> eepromWritten = std::nullopt);
    bool busy();

    std::array<quint8, 3> signature_;
    std::vector<quint16> flash_;
    Miso misoMode_;
    SimChipProgramming flashProgramming_;
    std::vector<quint16> pageBuffer_;  // empty without pages
    SimChipEeprom eepromModel_;
    std::vector<quint8> eeprom_;
    bool eesave_ = false;

    bool reset_ = true;   // RESET high: the chip runs, programming unit idle
    bool sck_ = false;
    bool mosi_ = false;
    bool programming_ = false;

    quint8 inByte_ = 0;   // bits of the byte being received
    int bitsIn_ = 0;      // bits received of the current byte
    quint8 outByte_ = 0;  // byte being shifted out
    bool misoLevel_ = false;
    std::array<quint8, 4> instruction_{};
    int byteIndex_ = 0;   // bytes received of the current instruction

    quint32 writeBusyMs_ = 0;
    quint32 busyMs_ = 0;  // length of the busy time under way; 0: not busy
    quint32 busyStart_ = 0;
    std::optional<size_t> eepromWritten_;  // the EEPROM location the busy time writes, if any
};

inline void SimChip::setSck(bool high)
{
    ++counters.lineOperations;
    const bool edge = high != sck_;
    sck_ = high;
    if (!edge || reset_)
        return;
    if (high)
        clockRising();
    else
        misoLevel_ = (outByte_ >> (7 - bitsIn_)) & 1;
}
