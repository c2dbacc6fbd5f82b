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
};

// What a simulated chip's serial programming instruction set reaches of its
// lock bits and fuses; 0 means programmed, as the datasheets count them.
// The fuse byte is kept in the bit positions of the chip's Read Fuse Bits
// answer (on the AT90S8535, which has none, those of the fuses in its Read
// Lock and Fuse Bits: SPIEN at bit 5, FSTRT at bit 0), and Write Fuse Bits
// carries each fuse at the same bit of its byte 2.
struct SimChipFuses {
    enum class LockRead {
        None,             // no Read Lock Bits (0x58)
        LockBits,         // byte 4 = xxxx x21x (LB2, LB1)
        LockAndFuseBits,  // byte 4 = 12Sx xxxF (LB1, LB2, then the fuse byte's bits 5..0)
    };
    LockRead lockRead = LockRead::None;
    bool fuseRead = false;     // Read Fuse Bits (0x50) answers the fuse byte
    quint8 writableFuses = 0;  // the bits Write Fuse Bits sets; 0: the chip has no Write Fuse Bits
    quint8 fuseWriteMask = 0;  // Write Fuse Bits is 0xAC with byte 2 & mask == match
    quint8 fuseWriteMatch = 0;
    quint8 factoryFuses = 0xFF;            // SPIEN and the bits that are no fuse stay like this
    quint8 eesave = 0;                     // the EESAVE fuse's bit (programmed: Chip Erase keeps the EEPROM); 0: none
    bool fusesAtPowerUp = false;           // written fuses take effect at the next power-up only
    bool signatureReadableLocked = false;  // lock mode 3 leaves the signature readable
    quint32 writeBusyMs = 0;               // after each lock or fuse write
};

// One fuse byte of the paged-protocol chips, as the datasheet's table of that byte
// gives it; 0 means programmed.
struct SimChipFuseByte {
    quint8 fuses = 0x00;        // the bits that are fuses (0: the chip has no such byte); the others read 1
    quint8 factory = 0xFF;      // as the chip comes
    quint8 serialFixed = 0x00;  // fuses no serial write changes (SPIEN)
    quint8 eesave = 0x00;       // the EESAVE fuse, where this byte holds it
};

// The serial programming instruction set of the paged-protocol ATmega and ATtiny chips
// (the ATmega8 and later), as their datasheets' tables give it. The flash
// (paged: SimChipProgramming::pageWords must be set) and the EEPROM keep
// their descriptions; their busy times are t_WD_FLASH (pageWriteBusyMs),
// t_WD_ERASE (eraseBusyMs) and t_WD_EEPROM (SimChipEeprom::writeBusyMs,
// for byte and page writes alike). SimChipFuses describes the older chips
// only and is not used.
struct SimChipPagedProtocol {
    enum FuseByte { Low, High, Extended };

    // SCK pulses the programmer has to give between Programming Enables
    // before one lines up with the chip's framing (0-31): after each RESET
    // edge the chip's framing is this many bits behind.
    int outOfStepBits = 0;
    bool pollReady = true;    // Poll RDY/BSY (0xF0); the ATmega8 and ATmega32 have none
    int eepromPageBytes = 0;  // Load and Write EEPROM Memory Page (0xC1, 0xC2); 0: none
    quint8 lockBits = 0x03;   // the lock bits the lock byte has: LB1 bit 0, LB2 bit 1, boot lock bits above
    std::array<SimChipFuseByte, 3> fuses{};  // low, high, extended
    std::array<quint8, 4> calibration{0xFF, 0xFF, 0xFF, 0xFF};
    int calibrationBytes = 1;         // 1, 2 or 4: the address bits byte 3 of Read Calibration Byte has
    quint32 lockFuseWriteBusyMs = 0;  // t_WD_FUSE, after each lock or fuse write
};

// A simulated AT90S or ATmega103 target on the adapter, or one of the paged-protocol
// ATmega and ATtiny chips. It sees only what a real chip sees: the RESET
// level, SCK edges and MOSI; it drives MISO.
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
//    the EEPROM too, unless the chip's EESAVE fuse is programmed;
//  - Write Lock Bits (0xAC, byte 2 111x x21x) only programs lock bits;
//    Chip Erase unprograms them. LB1 programmed (lock mode 2, with LB2
//    mode 3) ignores flash and EEPROM writes; mode 3 also reads the flash
//    and the EEPROM as 0xFF and, on most chips, the signature as 00 01 02.
//    Fuse writes stay open in every mode, and Chip Erase keeps the fuses.
//    Lock and fuse writes keep the chip busy; SPIEN never changes.
// Addresses beyond the flash or the EEPROM wrap around, as the chips ignore
// the upper address bits; a chip without flash or EEPROM reads 0xFF there.
// The paged-protocol chips (SimChipPagedProtocol) differ:
//  - the chip may start out of step: its framing restarts that many bits
//    behind at each RESET edge, so only SCK pulses between Programming
//    Enables line it up. Until one lines up the chip shifts out nothing
//    (0) but the 0x53 of that Programming Enable;
//  - Poll RDY/BSY (0xF0) answers even while the chip is busy: bit 0 of
//    byte 4 is 1 while busy, the other bits 0;
//  - Load EEPROM Memory Page (0xC1, the address within the page in byte
//    3) fills a buffer that Write EEPROM Memory Page (0xC2, the page's
//    address in bytes 2 and 3) writes: only the bytes loaded, each set to
//    exactly its value. Each RESET edge and each page write empties it;
//  - Read and Write Lock Bits (0x58 0x00, 0xAC 111x xxxx) carry the lock
//    byte in byte 4; Read Fuse Bits 0x50 0x00, 0x58 0x08 and 0x50 0x08
//    read the low, high and extended fuse byte, Write Fuse Bits 0xAC 0xA0,
//    0xA8 and 0xA4 write them from byte 4. Fuses take effect at once;
//  - lock mode 2 also stops fuse writes, mode 3 lock writes too; the
//    signature and the calibration bytes stay readable in every mode;
//  - Read Calibration Byte (0x38) takes the byte's address in byte 3.
class SimChip {
public:
    // StuckHigh, StuckLow: no chip, MISO held at one level; FollowsMosi:
    // no chip, MISO wired to MOSI, so each bit sent comes back.
    enum class Miso { Driven, StuckHigh, StuckLow, FollowsMosi };

    struct Counters {
        quint64 lineOperations = 0;  // every set or read of a line
        quint64 programmingEnables = 0;
        quint64 chipErases = 0;
        quint64 signatureReads = 0;
        quint64 flashReads = 0;   // read instructions carried out
        quint64 flashWrites = 0;  // byte writes or page buffer loads carried out
        quint64 pageWrites = 0;
        quint64 eepromReads = 0;   // data polling reads included
        quint64 eepromWrites = 0;  // byte writes or page buffer loads carried out
        quint64 eepromPageWrites = 0;
        quint64 lockWrites = 0;
        quint64 fuseWrites = 0;
        quint64 readyPolls = 0;
        quint64 ignoredInstructions = 0;  // not in programming mode, busy, or unknown
    };

    SimChip(std::array<quint8, 3> signature, int flashWords, Miso miso = Miso::Driven,
            SimChipProgramming programming = {}, SimChipEeprom eeprom = {}, SimChipFuses fuses = {},
            std::optional<SimChipPagedProtocol> pagedProtocol = std::nullopt);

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
        if (misoMode_ == Miso::FollowsMosi)
            return mosi_;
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
    // The same after each lock or fuse write (the model's write time until set).
    void setLockFuseWriteBusyTime(quint32 ms) { lockFuseWriteBusyMs_ = ms; }
    // The same after Chip Erase and after each flash page write.
    void setEraseBusyTime(quint32 ms) { flashProgramming_.eraseBusyMs = ms; }
    void setPageWriteBusyTime(quint32 ms) { flashProgramming_.pageWriteBusyMs = ms; }

    // The lock bits as byte 2 of Write Lock Bits carries them: LB2 at bit 2,
    // LB1 at bit 1, every other bit 1 (0xFF unlocked, 0xFD mode 2, 0xF9 mode 3).
    // On the paged-protocol chips the lock byte as Read Lock Bits answers it: LB1 at
    // bit 0, LB2 at bit 1, the boot lock bits above, every other bit 1.
    quint8 lockBits() const { return lockBits_; }
    void setLockBits(quint8 bits) { lockBits_ = bits | quint8(~lockMask_); }
    // The fuse byte the chip holds (see SimChipFuses), 0xFF on a chip without
    // serially reachable fuses. On a chip whose fuses take effect at
    // power-up, the one the next power-up latches.
    quint8 fuseBits() const { return fuses_; }
    // The fuses as the chip powers up with them, in effect at once. Only
    // the fuses Write Fuse Bits reaches change; SPIEN stays programmed.
    void setFuseBits(quint8 bits) { fuses_ = fusesInEffect_ = withWritableFuses(fuseModel_.factoryFuses, bits); }
    // A fuse byte of the paged-protocol chips as Read Fuse Bits answers it (0xFF for a
    // byte the chip does not have), and the one it powers up with: SPIEN
    // keeps its factory value, the bits that are no fuse read 1.
    // Whether the chip is one of the paged-protocol ones, with its low, high and extended fuse bytes.
    bool hasFuseBytes() const { return pagedProtocol_.has_value(); }
    quint8 fuseByte(SimChipPagedProtocol::FuseByte which) const { return fuseBytes_[which]; }
    void setFuseByte(SimChipPagedProtocol::FuseByte which, quint8 bits);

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
        WriteLockBits,
        ReadLockBits,
        WriteFuseBits,
        ReadFuseBits,
        PollReady,
        ReadCalibration,
        LoadEepromPage,
        WriteEepromPage,
        Unknown
    };
    Instruction decode(const std::array<quint8, 4> &bytes) const;
    Instruction decodePagedProtocol(const std::array<quint8, 4> &bytes) const;
    Instruction decodeMemoryAccess(const std::array<quint8, 4> &bytes) const;
    using FuseOpcodes = std::array<std::array<quint8, 2>, 3>;
    std::optional<size_t> fuseByteAddressed(const std::array<quint8, 4> &bytes, const FuseOpcodes &opcodes) const;

    // Lock mode 2 or 3: LB1 programmed.
    bool writesLocked() const { return (lockBits_ & lb1_) == 0; }
    // Lock mode 3: both programmed.
    bool readsLocked() const { return (lockBits_ & (lb1_ | lb2_)) == 0; }
    quint8 withWritableFuses(quint8 fuses, quint8 written) const
    {
        return quint8((fuses & ~fuseModel_.writableFuses) | (written & fuseModel_.writableFuses));
    }
    quint8 lockBitsRead() const;
    void writeFuses(quint8 byte2);
    quint8 withSerialFuses(size_t which, quint8 fuses, quint8 written) const;
    bool eepromKeptByErase() const;

    void leaveProgrammingUnit();
    void clockRising();
    void byteReceived(quint8 byte);
    // What an instruction changes, for the lock bits to stop it.
    enum class Reach { Nothing, Memories, Fuses, LockBits };
    bool lockedAgainst(Reach reach) const;
    bool carriesOut(Reach reach = Reach::Nothing);
    quint8 readByte(quint16 address, bool high) const;
    void writeByte(quint16 address, bool high, quint8 value);
    void loadByte(quint16 address, bool high, quint8 value);
    void writePage(quint16 address);
    size_t eepromLocation(quint16 address) const { return address & (eeprom_.size() - 1); }
    quint8 readEeprom(quint16 address) const;
    std::optional<quint8> eepromPolling(quint16 address) const;
    void writeEeprom(quint16 address, quint8 value);
    void writeEepromPage(quint16 address);
    void startBusy(quint32 ms, std::optional<size_t> eepromWritten = std::nullopt);
    bool busy();

    std::array<quint8, 3> signature_;
    std::vector<quint16> flash_;
    Miso misoMode_;
    SimChipProgramming flashProgramming_;
    std::vector<quint16> pageBuffer_;  // empty without pages
    SimChipEeprom eepromModel_;
    std::vector<quint8> eeprom_;
    SimChipFuses fuseModel_;
    std::optional<SimChipPagedProtocol> pagedProtocol_;
    std::vector<std::optional<quint8>> eepromPage_;  // the EEPROM page buffer: the bytes loaded
    // Where LB1 and LB2 are in lockBits_, and all lock bits the chip has.
    quint8 lb1_;
    quint8 lb2_;
    quint8 lockMask_;
    quint8 lockBits_ = 0xFF;
    quint8 fuses_;                                       // as written
    quint8 fusesInEffect_;                               // as latched at power-up, on a chip whose fuses wait for one
    std::array<quint8, 3> fuseBytes_{0xFF, 0xFF, 0xFF};  // the paged-protocol chips: low, high, extended
    quint32 lockFuseWriteBusyMs_;

    bool reset_ = true;  // RESET high: the chip runs, programming unit idle
    bool sck_ = false;
    bool mosi_ = false;
    bool programming_ = false;

    quint8 inByte_ = 0;   // bits of the byte being received
    int bitsIn_ = 0;      // bits received of the current byte
    quint8 outByte_ = 0;  // byte being shifted out
    bool misoLevel_ = false;
    std::array<quint8, 4> instruction_{};
    int byteIndex_ = 0;  // bytes received of the current instruction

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
