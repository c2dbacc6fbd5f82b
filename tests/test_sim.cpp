// The simulated chip behind "sim:" port names, driven bit by bit through
// its lines as a programmer would, independently of the program's own
// instruction layer.

#include "link/portopener.h"
#include "link/simulatedchips.h"
#include "sim/simchip.h"
#include "sim/simport.h"
#include "support/files.h"
#include "support/fixtures.h"

#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

namespace {

// A programmer on the port of a simulated chip. It clocks bytes full
// duplex: MOSI set while SCK is low, MISO sampled while SCK is high. It
// also checks that MISO was already at the sampled level before the rising
// edge (the chip shifts on the falling edge), counting the bits where it
// was not.
// The lines of a chip a test makes itself, wired as the adapter wires them.
class ChipLines final : public Lines {
public:
    // Keeps a reference to a chip the test owns, so that chip must outlive these lines; the
    // Programmer(SimChip &) constructor wraps one of these so a test can drive a chip it
    // configured itself instead of one looked up by port name.
    explicit ChipLines(SimChip &chip) : chip_(chip) {}
    // DTR carries MOSI, so every data bit the Programmer sends goes out through setDtr.
    void setDtr(bool on) override { chip_.setMosi(on); }
    // RTS is the clock: setRts(true) is SCK's rising edge and setRts(false) its falling edge.
    void setRts(bool on) override { chip_.setSck(on); }
    // The level is inverted: a break (on) pulls RESET low, which is how resetLow() holds the chip
    // in reset for programming, and ending the break lets RESET go high again.
    void setBreak(bool on) override { chip_.setReset(!on); }
    // CTS reads MISO, so every bit the Programmer samples comes from here.
    bool cts() override { return chip_.miso(); }

private:
    // Not owned: the tests that use ChipLines keep the SimChip as a local that outlives the
    // Programmer holding these lines.
    SimChip &chip_;
};

// Drives a chip either by port name, through the shared simulated chips that simulatedChip(name)
// also returns, or directly, through ChipLines on a chip a test built with pagedProtocolChip.
struct Programmer {
    // The tests check that port is non-null before using it, as chipModels does.
    explicit Programmer(const QString &chipName) : port(openSimulatedPort(chipName)) {}
    explicit Programmer(SimChip &chip) : port(std::make_unique<ChipLines>(chip)) {}

    // Sends each byte most significant bit first and shifts in one answer bit per clock, so the
    // result always has exactly as many bytes as were sent; each answer byte is what MISO carried
    // during that byte, e.g. the echo of the previous byte or, in byte 4 of a read, the value
    // read.
    QList<quint8> transfer(const QList<quint8> &bytes)
    {
        QList<quint8> received;
        for (const quint8 byte : bytes) {
            quint8 in = 0;
            for (int bit = 7; bit >= 0; --bit) {
                // MOSI is set while SCK is still low, before the rising edge that the chip samples
                // on.
                port->setDtr((byte >> bit) & 1);
                // Read before the rising edge so that it can be compared with the sample taken
                // after it.
                const bool beforeEdge = port->cts();
                // Rising edge: the chip takes in the MOSI bit here.
                port->setRts(true);
                // The bit that counts is sampled while SCK is high.
                const bool sample = port->cts();
                // Falling edge: the chip shifts out its next MISO bit here, ready for the next
                // iteration.
                port->setRts(false);
                // A difference means MISO changed at the rising edge instead of having settled
                // beforehand; the tests expect this count to stay 0.
                if (sample != beforeEdge)
                    ++misoChangedWhileHigh;
                in = quint8((in << 1) | (sample ? 1 : 0));
            }
            // Bits arrive most significant first, so after eight shifts in holds the byte as the
            // chip sent it, e.g. samples 1,0,0,1,0,0,0,1 build 0x91.
            received << in;
        }
        // Received bytes line up with sent ones: received[k] was clocked in while bytes[k] went
        // out.
        return received;
    }

    // Break on means RESET low, as the ChipLines wiring shows.
    void resetLow() { port->setBreak(true); }
    // Ending the break releases RESET, which takes the chip out of programming mode and saves its
    // lock, fuse and EEPROM files.
    void resetHigh() { port->setBreak(false); }
    // High then low leaves RESET low as before; sckPulsesLineUpAChipOutOfStep uses this edge to
    // put an out-of-step chip back to its starting offset, and the page buffers are cleared by it
    // too.
    void resetPulse()
    {
        // Released first so that the following resetLow produces a real edge.
        resetHigh();
        resetLow();
    }
    // One positive SCK pulse with MOSI unchanged, moving an out-of-step chip one bit along; this
    // is the recovery step between Programming Enable attempts.
    void sckPulse()
    {
        port->setRts(true);
        port->setRts(false);
    }
    // When the chip is in step, its answer carries 0x53 in byte 3; the return value is ignored
    // here, and sckPulsesLineUpAChipOutOfStep checks it itself.
    void programmingEnable() { transfer({0xAC, 0x53, 0x00, 0x00}); }
    // RESET must be low before Programming Enable, because the chip ignores everything clocked in
    // while RESET is high (see instructionsNeedProgrammingEnableAfterReset).
    void enterProgrammingMode()
    {
        resetLow();
        programmingEnable();
    }
    // The signature index goes in byte 3 and the answer comes back in byte 4. An ignored
    // instruction echoes byte 3 there instead, which is why some tests expect the index itself.
    quint8 signature(quint8 index) { return transfer({0x30, 0x00, index, 0x00}).at(3); }
    // Two instructions per word, high byte first; e.g. answers 0x12 then 0x34 give 0x1234. Each
    // counts separately in counters.flashReads.
    quint16 readWord(quint16 address)
    {
        // The address is split into its high byte in byte 2 and its low byte in byte 3; the chip
        // wraps addresses beyond its flash.
        const quint8 high = transfer({0x28, quint8(address >> 8), quint8(address), 0x00}).at(3);
        const quint8 low = transfer({0x20, quint8(address >> 8), quint8(address), 0x00}).at(3);
        return quint16((high << 8) | low);
    }
    // High byte first, as the byte-mode chips expect. On a paged chip these same instructions only
    // load the page buffer, so two flashWrites are counted but nothing reaches the flash until a
    // page write.
    void writeWord(quint16 address, quint16 word)
    {
        transfer({0x48, quint8(address >> 8), quint8(address), quint8(word >> 8)});
        transfer({0x40, quint8(address >> 8), quint8(address), quint8(word)});
    }
    // Into the page buffer of a paged chip: low byte first.
    void loadWord(quint16 address, quint16 word)
    {
        // Opposite order to writeWord: low byte (0x40) first, then high byte (0x48), each placed
        // in the buffer word chosen by the low address bits.
        transfer({0x40, quint8(address >> 8), quint8(address), quint8(word)});
        transfer({0x48, quint8(address >> 8), quint8(address), quint8(word >> 8)});
    }
    // Takes the raw address bytes rather than a word address, so tests can set bits within the
    // page, which the chip ignores when choosing the page.
    void writePage(quint8 addressHigh, quint8 addressLow) { transfer({0x4C, addressHigh, addressLow, 0x00}); }
    // Erases flash, EEPROM unless EESAVE keeps it, and the lock bits, then leaves the chip busy
    // for its erase time.
    void chipErase() { transfer({0xAC, 0x80, 0x00, 0x00}); }
    // Address in bytes 2 and 3, answer in byte 4; while a write is in progress, only a read of the
    // location being written is answered, with the chip's polling values.
    quint8 readEeprom(quint16 address) { return transfer({0xA0, quint8(address >> 8), quint8(address), 0x00}).at(3); }
    // Writes take the chip's EEPROM write time, and the tests advance the fake ticks by it before
    // relying on the result.
    void writeEeprom(quint16 address, quint8 value) { transfer({0xC0, quint8(address >> 8), quint8(address), value}); }
    // Write Lock Bits (byte 2 0xE0-0xFF) or Write Fuse Bits (0xA0-0xBF):
    // the bits are in byte 2.
    void writeLockOrFuses(quint8 byte2) { transfer({0xAC, byte2, 0x00, 0x00}); }
    // Some chips do not know this instruction; the tests then count it as ignored rather than
    // trust the answer.
    quint8 readLockBits() { return transfer({0x58, 0x00, 0x00, 0x00}).at(3); }
    // On the paged chips, this form (byte 2 = 0x00) reads the low fuse byte; the high and extended
    // bytes need byte 2 = 0x08.
    quint8 readFuseBits() { return transfer({0x50, 0x00, 0x00, 0x00}).at(3); }
    // Answers 0x01 while the chip is busy and 0x00 once it is free; chips without the poll count
    // it as ignored instead.
    quint8 pollReady() { return transfer({0xF0, 0x00, 0x00, 0x00}).at(3); }

    // Owned: destroying the Programmer closes the port, which ends the break and so releases
    // RESET.
    std::unique_ptr<Lines> port;
    // Summed over every transfer of this Programmer; most tests end by expecting 0.
    int misoChangedWhileHigh = 0;
};

// An instruction as the datasheets' tables of the serial programming
// instruction set write it, e.g. "1100 0000 xxxx xxxx xbbb bbbb iiii iiii":
// a and b are the address bits, high to low, i the data bits and o the
// bits the chip answers with (sent as 0). The chip ignores the x bits;
// they are sent as 1 so that a chip which heeds them goes wrong.
QList<quint8> datasheetInstruction(const QString &row, quint16 address, quint8 data)
{
    // Spaces are only for reading, so they are stripped; what remains must be whole bytes, and the
    // result has length/8 bytes.
    const QString bits = QString(row).remove(u' ');
    // Counting a and b first tells which address bit the first letter carries; e.g. "xxxx xxxa
    // bbbb bbbb" has 9, so address 0x1A5 puts its bit 8 (1) in the a position and bits 7..0 (0xA5)
    // in the b positions.
    int addressBitsLeft = int(bits.count(u'a') + bits.count(u'b'));
    // The i bits always take the 8 data bits, most significant first.
    int dataBitsLeft = 8;
    // Starts at all zeros, so 0 and o bits need no work.
    QList<quint8> bytes(bits.size() / 8, 0);
    for (qsizetype i = 0; i < bits.size(); ++i) {
        const char bit = bits[i].toLatin1();
        // Both 1 and x send a one; 0 and o send a zero unless an a, b or i overrides it below.
        bool one = bit == '1' || bit == 'x';
        if (bit == 'a' || bit == 'b')
            one = (address >> --addressBitsLeft) & 1;
        else if (bit == 'i')
            one = (data >> --dataBitsLeft) & 1;
        // Bit i of the string lands in byte i/8 at mask 0x80 >> (i%8); e.g. "1100 0000 xxxx xxxx
        // xbbb bbbb iiii iiii" with address 0x55 and data 0xC6 gives C0 FF D5 C6.
        if (one)
            bytes[i / 8] |= quint8(0x80 >> (i % 8));
    }
    // The result is passed to Programmer::transfer, so a 32-bit row becomes one four-byte
    // instruction.
    return bytes;
}

// The chips with an EEPROM: its size and the values a read of the byte
// being written gives (P1, P2), by the datasheets.
void addEepromChips()
{
    // Each row gives a chip name, its EEPROM size in bytes, and the two values a read of the byte
    // being written returns during the first and then the second part of the write.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<quint8>("erasing");
    // The test reads the written address and expects erasing before 5 ms and writing from 5 ms
    // until the 9 ms write time ends.
    QTest::addColumn<quint8>("writing");

    QTest::newRow("AT90S1200") << "AT90S1200" << 64 << quint8(0x00) << quint8(0xFF);
    QTest::newRow("AT90S2313") << "AT90S2313" << 128 << quint8(0x80) << quint8(0x7F);
    QTest::newRow("AT90S2333") << "AT90S2333" << 128 << quint8(0x00) << quint8(0xFF);
    QTest::newRow("AT90S4433") << "AT90S4433" << 256 << quint8(0x00) << quint8(0xFF);
    QTest::newRow("AT90S8515") << "AT90S8515" << 512 << quint8(0x80) << quint8(0x7F);
    QTest::newRow("AT90S8535") << "AT90S8535" << 512 << quint8(0x00) << quint8(0xFF);
    QTest::newRow("ATmega103") << "ATmega103" << 4096 << quint8(0x80) << quint8(0x7F);
    // Vendor byte 0x00 with the AT90S8515's bytes 1 and 2: the EEPROM facts follow those two bytes
    // alone.
    QTest::newRow("AT90S8515's bytes 1 and 2 under another vendor code")
        << "sig-009301" << 512 << quint8(0x80) << quint8(0x7F);
}

// Every chip is busy this long after an EEPROM byte write, and after a
// lock or fuse write; an AT90S chip after Chip Erase.
constexpr quint32 EepromWriteMs = 9;
// Also set to 0 per chip by setLockFuseWriteBusyTime, as lockAndFuseInstructionsOfEachChip does to
// send writes back to back.
constexpr quint32 LockFuseWriteMs = 20;
// The byte-mode tests wait exactly this long after chipErase before writing again.
constexpr quint32 At90sEraseMs = 20;
// Long enough for any write or erase of any chip.
constexpr quint32 LongestBusyMs = 112;

// The fuse bit no serial instruction changes, in the fuse bytes of all chips.
constexpr quint8 Spien = 0x20;

// The paged-protocol chips as their datasheets' memory programming chapters give
// them. The busy times are the t_WD values rounded up to whole
// milliseconds of the tick counter.
struct PagedProtocolChip {
    // Must match a name given to pagedProtocolFacts exactly, case included.
    const char *name;
    // Read back in full through Read Signature Byte and compared as an array.
    std::array<quint8, 3> signature;
    // Sets the flash size, which every expected flash image is compared against.
    int flashWords;
    // Load addresses select a buffer word modulo this, so loading at pageWords lands on word 0;
    // page writes ignore these low address bits.
    int pageWords;
    // Size of the EEPROM vector, which the tests fill and compare whole.
    int eepromBytes;
    // With 0, the EEPROM page load and write instructions are ignored, as
    // eepromPagesWriteOnlyTheLoadedBytes shows for the ATmega8 and ATmega16.
    int eepromPageBytes;  // 0: the serial instruction set has no EEPROM pages
    // When false, Poll RDY is not counted in counters.readyPolls.
    bool pollReady;
    // Mask of the lock bits the chip has; bits outside it always read 1, e.g. with 0x03 a write of
    // 0xC2 reads 0xFE.
    quint8 lockBits;
    // fuses masks the real fuse bits (0: no such byte, so reading it is an unknown instruction);
    // factory is the shipped value; SPIEN and EESAVE mask those bits within the byte.
    std::array<SimChipFuseByte, 3> fuses;  // low, high, extended: {fuses, factory, SPIEN, EESAVE}
    // How many leading entries of Calibration the chip answers;
    // calibrationBytesAsTheDatasheetsAddressThem reads exactly this many.
    int calibrationBytes;
    // pagedProtocolChip maps these slots to the page write, EEPROM write, erase and lock/fuse busy
    // times; readyPollDuringEachBusyTime gives each slot its own value to tell them apart.
    std::array<quint32, 4> busyMs;  // flash page, EEPROM, chip erase, lock or fuse write
};

// A fuses mask of 0 marks the byte as absent, and pagedProtocolChipsReadAndPageAsTheirDatasheets
// counts each read of one as ignored.
constexpr SimChipFuseByte NoFuseByte{0x00, 0xFF, 0x00, 0x00};
// CKDIV8, CKOUT, SUT1..0, CKSEL3..0: the internal 8 MHz divided by 8.
constexpr SimChipFuseByte DividedClockLow{0xFF, 0x62, 0x00, 0x00};
// BODLEVEL, BODEN, SUT1..0, CKSEL3..0: the internal 1 MHz.
constexpr SimChipFuseByte BrownOutClockLow{0xFF, 0xE1, 0x00, 0x00};
// RSTDISBL, DWEN, SPIEN, WDTON, EESAVE, BODLEVEL2..0.
constexpr SimChipFuseByte BrownOutHigh{0xFF, 0xDF, 0x20, 0x08};
// OCDEN, JTAGEN, SPIEN, CKOPT or WDTON, EESAVE, BOOTSZ1..0, BOOTRST: JTAG on.
constexpr SimChipFuseByte JtagBootHigh{0xFF, 0x99, 0x20, 0x08};
// RSTDISBL, WDTON or DWEN, SPIEN, CKOPT or WDTON, EESAVE, BOOTSZ1..0, BOOTRST.
constexpr SimChipFuseByte BootHigh{0xFF, 0xD9, 0x20, 0x08};
// Only bit 0 is a fuse, so the other bits read 1: the ATtiny2313 reads 0xFE after a write of 0x00.
constexpr SimChipFuseByte SelfProgramExtended{0x01, 0xFF, 0x00, 0x00};  // SELFPRGEN
// Only bits 2..0 are fuses: a write of 0x00 reads 0xF8 on the ATmega328P.
constexpr SimChipFuseByte BrownOutExtended{0x07, 0xFF, 0x00, 0x00};     // BODLEVEL2..0

// clang-format off
constexpr PagedProtocolChip PagedProtocolChips[] = {
    {"ATmega8", {0x1E, 0x93, 0x07}, 4096, 32, 512, 0, false, 0x3F, {BrownOutClockLow, BootHigh, NoFuseByte}, 4,
     {5, 9, 9, 5}},
    {"ATmega16", {0x1E, 0x94, 0x03}, 8192, 64, 512, 0, true, 0x3F, {BrownOutClockLow, JtagBootHigh, NoFuseByte}, 4,
     {5, 9, 9, 5}},
    {"ATmega32", {0x1E, 0x95, 0x02}, 16384, 64, 1024, 0, false, 0x3F, {BrownOutClockLow, JtagBootHigh, NoFuseByte},
     4, {5, 9, 9, 5}},
    {"ATmega48", {0x1E, 0x92, 0x05}, 2048, 32, 256, 4, true, 0x03,
     {DividedClockLow, BrownOutHigh, SelfProgramExtended}, 1, {5, 4, 9, 5}},
    // Extended: BOOTSZ1..0 programmed, BOOTRST.
    {"ATmega88", {0x1E, 0x93, 0x0A}, 4096, 32, 512, 4, true, 0x3F,
     {DividedClockLow, BrownOutHigh, SimChipFuseByte{0x07, 0xF9, 0x00, 0x00}}, 1, {5, 4, 9, 5}},
    {"ATmega168", {0x1E, 0x94, 0x06}, 8192, 64, 512, 4, true, 0x3F,
     {DividedClockLow, BrownOutHigh, SimChipFuseByte{0x07, 0xF9, 0x00, 0x00}}, 1, {5, 4, 9, 5}},
    {"ATmega328P", {0x1E, 0x95, 0x0F}, 16384, 64, 1024, 4, true, 0x3F, {DividedClockLow, BootHigh, BrownOutExtended},
     1, {5, 4, 9, 5}},
    {"ATmega644P", {0x1E, 0x96, 0x0A}, 32768, 128, 2048, 8, true, 0x3F,
     {DividedClockLow, JtagBootHigh, BrownOutExtended}, 1, {5, 9, 9, 5}},
    {"ATmega1284P", {0x1E, 0x97, 0x05}, 65536, 128, 4096, 8, true, 0x3F,
     {DividedClockLow, JtagBootHigh, BrownOutExtended}, 1, {5, 4, 9, 5}},
    // Low: SPIEN, EESAVE, WDTON, CKDIV8, SUT1..0, CKSEL1..0; high: SELFPRGEN, DWEN, BODLEVEL1..0, RSTDISBL.
    {"ATtiny13", {0x1E, 0x90, 0x07}, 512, 16, 64, 4, true, 0x03,
     {SimChipFuseByte{0xFF, 0x6A, 0x80, 0x40}, SimChipFuseByte{0x1F, 0xFF, 0x00, 0x00}, NoFuseByte}, 2, {5, 4, 9, 5}},
    {"ATtiny25", {0x1E, 0x91, 0x08}, 1024, 16, 128, 4, true, 0x03,
     {DividedClockLow, BrownOutHigh, SelfProgramExtended}, 1, {5, 4, 9, 5}},
    {"ATtiny45", {0x1E, 0x92, 0x06}, 2048, 32, 256, 4, true, 0x03,
     {DividedClockLow, BrownOutHigh, SelfProgramExtended}, 1, {5, 4, 9, 5}},
    {"ATtiny85", {0x1E, 0x93, 0x0B}, 4096, 32, 512, 4, true, 0x03,
     {DividedClockLow, BrownOutHigh, SelfProgramExtended}, 1, {5, 4, 9, 5}},
    // Low: the internal 8 MHz divided by 8; high: DWEN, EESAVE, SPIEN, WDTON, BODLEVEL2..0, RSTDISBL.
    {"ATtiny2313", {0x1E, 0x91, 0x0A}, 1024, 16, 128, 4, true, 0x03,
     {SimChipFuseByte{0xFF, 0x64, 0x00, 0x00}, SimChipFuseByte{0xFF, 0xDF, 0x20, 0x40}, SelfProgramExtended}, 1,
     {5, 4, 4, 5}},
};
// clang-format on

// Factory calibration differs from chip to chip; these stand for any.
constexpr std::array<quint8, 4> Calibration{0x9C, 0xA3, 0xAE, 0xB7};

// Linear search by exact, case-sensitive name; the debug assertion catches a row whose name is not
// in the table.
const PagedProtocolChip &pagedProtocolFacts(const QString &name)
{
    // QLatin1String compares the table's plain C names against the QString test data.
    const auto found = std::find_if(std::begin(PagedProtocolChips), std::end(PagedProtocolChips),
                                    [&](const PagedProtocolChip &chip) { return name == QLatin1String(chip.name); });
    Q_ASSERT(found != std::end(PagedProtocolChips));
    return *found;
}

// Builds a chip the test owns, separate from the shared ones behind port names, so its busy times,
// fuses and out-of-step offset come from facts. outOfStepBits starts it that many bits behind the
// programmer's clock.
SimChip pagedProtocolChip(const PagedProtocolChip &facts, int outOfStepBits = 0)
{
    // busyMs slot 0 becomes the page write time and slot 2 the erase time; slot 1 goes to the
    // EEPROM and slot 3 to lock and fuse writes below. Both EEPROM poll values are 0xFF here,
    // unlike the byte-mode chips' table.
    return SimChip(facts.signature, facts.flashWords, SimChip::Miso::Driven,
                   SimChipProgramming{.pageWords = facts.pageWords,
                                      .pageWriteBusyMs = facts.busyMs[0],
                                      .eraseBusyMs = facts.busyMs[2]},
                   SimChipEeprom{.bytes = facts.eepromBytes,
                                 .writeBusyMs = facts.busyMs[1],
                                 .pollErasing = 0xFF,
                                 .pollWriting = 0xFF},
                   SimChipFuses{},
                   SimChipPagedProtocol{.outOfStepBits = outOfStepBits,
                                        .pollReady = facts.pollReady,
                                        .eepromPageBytes = facts.eepromPageBytes,
                                        .lockBits = facts.lockBits,
                                        .fuses = facts.fuses,
                                        .calibration = Calibration,
                                        .calibrationBytes = facts.calibrationBytes,
                                        .lockFuseWriteBusyMs = facts.busyMs[3]});
}

// Adds the single name column that the paged-protocol tests fetch, with one row per listed chip,
// each row named after its chip.
void addPagedProtocolChipRows(std::initializer_list<const char *> names)
{
    QTest::addColumn<QString>("name");
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Sets FERROWICK_SIM_DIR for as long as it lives.
struct ChipFilesDir {
    // The temporary directory member exists before this body runs, so its path is valid here; the
    // shared chips are then loaded from and saved to files in it.
    ChipFilesDir() { qputenv("FERROWICK_SIM_DIR", QFile::encodeName(dir.path())); }
    // The variable is unset before the member is destroyed, since the destructor body runs before
    // members are destroyed.
    ~ChipFilesDir() { qunsetenv("FERROWICK_SIM_DIR"); }
    QString file(const QString &chip, const char *suffix) const
    {
        // Lowercases the chip name: "AT90S2313" with ".eeprom" gives "at90s2313.eeprom" in the
        // temporary directory.
        return dir.filePath(chip.toLower() + QLatin1String(suffix));
    }
    // Removed with its files when the ChipFilesDir is destroyed, so no test sees another's files.
    QTemporaryDir dir;
};

}  // namespace

// Each slot checks one behaviour through the lines alone; the shared chips are rebuilt before
// every test function, so counters and memories start fresh.
class SimTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row.
    void init()
    {
        // Discards the chips of the previous test, so the counter values the tests compare start
        // from zero.
        resetSimulatedChips();
        useChipTableForSimulatedChips();
    }

    // Port names are tested through openPort, the same entry point the program uses.
    void portNames_data();
    void portNames();
    void chipModels_data();
    void chipModels();
    void programmingEnableIsEchoed();
    void instructionsNeedProgrammingEnableAfterReset();
    void releasingResetLeavesProgrammingMode();
    void writesOnlyClearBitsUntilErased();
    void addressesWrapAtTheEndOfTheFlash();
    void busyAfterByteWriteIgnoresInstructions();
    void pageLoadsAloneProgramNothing_data();
    void pageLoadsAloneProgramNothing();
    void pageWriteProgramsTheAddressedPage_data();
    void pageWriteProgramsTheAddressedPage();
    void busyAfterWritesAndEraseIgnoresInstructions_data();
    void busyAfterWritesAndEraseIgnoresInstructions();
    void byteModeChipsHaveNoPages();
    void emptySocketHasMisoStuck_data();
    void emptySocketHasMisoStuck();
    void countsEveryLineOperation();
    void chipKeepsFlashAndEepromAcrossPortCloseAndOpen();
    void eepromFileKeepsTheEepromBetweenRuns();
    void eepromHoldsEachByteAsWritten_data() { addEepromChips(); }
    void eepromHoldsEachByteAsWritten();
    void eepromInstructionsAsTheDatasheetsWriteThem_data();
    void eepromInstructionsAsTheDatasheetsWriteThem();
    void chipsWithoutEepromReadErased_data();
    void chipsWithoutEepromReadErased();
    void eepromWriteIsPolledUntilDone_data() { addEepromChips(); }
    void eepromWriteIsPolledUntilDone();
    void eepromWriteTimeCanBeChosen_data();
    void eepromWriteTimeCanBeChosen();
    void chipEraseErasesTheEeprom_data();
    void chipEraseErasesTheEeprom();
    void lockAndFuseInstructionsOfEachChip_data();
    void lockAndFuseInstructionsOfEachChip();
    void lockModesStopWritesAndReads_data();
    void lockModesStopWritesAndReads();
    void fuseWritesTakeEffect_data();
    void fuseWritesTakeEffect();
    void lockAndFuseFilesKeepThemBetweenRuns_data();
    void lockAndFuseFilesKeepThemBetweenRuns();
    void lockAndFuseInstructionsAsTheDatasheetsWriteThem_data();
    void lockAndFuseInstructionsAsTheDatasheetsWriteThem();
    void pulledAdapterCutsTheLines_data();
    void pulledAdapterCutsTheLines();
    void pagedProtocolChipsReadAndPageAsTheirDatasheets_data();
    void pagedProtocolChipsReadAndPageAsTheirDatasheets();
    void pagedProtocolSessionByteByByte();
    void sckPulsesLineUpAChipOutOfStep_data();
    void sckPulsesLineUpAChipOutOfStep();
    void readyPollDuringEachBusyTime_data();
    void readyPollDuringEachBusyTime();
    void eepromPagesWriteOnlyTheLoadedBytes_data();
    void eepromPagesWriteOnlyTheLoadedBytes();
    void pagedProtocolLockModes_data();
    void pagedProtocolLockModes();
    void spienNeverChangesSerially_data();
    void spienNeverChangesSerially();
    void eesaveKeepsTheEepromThroughChipErase_data();
    void eesaveKeepsTheEepromThroughChipErase();
    void calibrationBytesAsTheDatasheetsAddressThem_data();
    void calibrationBytesAsTheDatasheetsAddressThem();
};

// The prefix and chip name are case-insensitive; sig- needs exactly six hex digits, and nochip
// needs a -high or -low suffix.
void SimTest::portNames_data()
{
    QTest::addColumn<QString>("portName");
    QTest::addColumn<bool>("opens");

    QTest::newRow("chip") << "sim:AT90S2313" << true;
    QTest::newRow("lower case") << "SIM:at90s2313" << true;
    QTest::newRow("ATmega103") << "sim:ATMEGA103" << true;
    QTest::newRow("no chip high") << "sim:nochip-high" << true;
    QTest::newRow("no chip low") << "sim:NoChip-Low" << true;
    QTest::newRow("free signature") << "sim:sig-1E9201" << true;
    QTest::newRow("free signature lower case") << "sim:sig-1e9a0f" << true;
    QTest::newRow("unknown chip") << "sim:AT90S9999" << false;
    QTest::newRow("nothing after sim:") << "sim:" << false;
    QTest::newRow("short signature") << "sim:sig-1E92" << false;
    QTest::newRow("long signature") << "sim:sig-1E920100" << false;
    QTest::newRow("signature not hex") << "sim:sig-1E92G1" << false;
    QTest::newRow("no chip without level") << "sim:nochip" << false;
    // "sim:nochip-high-extra" has 21 characters, beyond the 19 the row name allows.
    QTest::newRow("longer than 19 characters") << "sim:nochip-high-extra" << false;
}

void SimTest::portNames()
{
    QFETCH(QString, portName);
    QFETCH(bool, opens);
    // Only whether a port opens is compared here; the chip behind it is checked in chipModels.
    QCOMPARE(openPort(portName) != nullptr, opens);
}

// The flash size follows bytes 1 and 2 of the signature, so sig- names with known bytes get a size
// too, and unknown ones get 0.
void SimTest::chipModels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<quint8>>("signature");
    QTest::addColumn<int>("flashWords");

    using Bytes = QList<quint8>;
    QTest::newRow("AT90S1200") << "AT90S1200" << Bytes{0x1E, 0x90, 0x01} << 512;
    QTest::newRow("AT90S2313") << "AT90S2313" << Bytes{0x1E, 0x91, 0x01} << 1024;
    QTest::newRow("AT90S2333") << "AT90S2333" << Bytes{0x1E, 0x91, 0x05} << 1024;
    QTest::newRow("AT90S4433") << "AT90S4433" << Bytes{0x1E, 0x92, 0x03} << 2048;
    QTest::newRow("AT90S8515") << "AT90S8515" << Bytes{0x1E, 0x93, 0x01} << 4096;
    QTest::newRow("AT90S8535") << "AT90S8535" << Bytes{0x1E, 0x93, 0x03} << 4096;
    QTest::newRow("ATmega103") << "ATmega103" << Bytes{0x1E, 0x97, 0x01} << 65536;
    // Bytes 0x92 0x01 are the AT90S4433's, hence 2048 words with no name given.
    QTest::newRow("size without name") << "sig-1E9201" << Bytes{0x1E, 0x92, 0x01} << 2048;
    QTest::newRow("other vendor code") << "sig-009101" << Bytes{0x00, 0x91, 0x01} << 1024;
    // With a size of 0, chipModels skips the read of the last word.
    QTest::newRow("unknown size") << "sig-1E9903" << Bytes{0x1E, 0x99, 0x03} << 0;
}

void SimTest::chipModels()
{
    QFETCH(QString, name);
    QFETCH(QList<quint8>, signature);
    QFETCH(int, flashWords);

    // Opening by name reaches the same chip that simulatedChip(name) returns below.
    Programmer programmer(name);
    QVERIFY(programmer.port);
    programmer.enterProgrammingMode();
    const QList<quint8> read{programmer.signature(0), programmer.signature(1), programmer.signature(2)};
    QCOMPARE(read, signature);
    QCOMPARE(simulatedChip(name)->flashWords(), flashWords);
    // Reading the top word checks both the erased state and that the highest address reaches the
    // flash without wrapping.
    if (flashWords > 0)
        QCOMPARE(programmer.readWord(quint16(flashWords - 1)), quint16(0xFFFF));  // new chips are erased
    // Each answer bit must already be on MISO before the rising edge.
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

void SimTest::programmingEnableIsEchoed()
{
    // Programming Enable is sent with RESET low, straight after power-up.
    Programmer programmer(QStringLiteral("AT90S2313"));
    programmer.resetLow();
    const QList<quint8> echo = programmer.transfer({0xAC, 0x53, 0x00, 0x00});
    // The first answer byte is whatever MISO held before the instruction, so only bytes 2 to 4 are
    // compared: each echoes the byte sent before it.
    QCOMPARE(echo.mid(1), (QList<quint8>{0xAC, 0x53, 0x00}));
    // Each byte comes back during the next one, across instructions too.
    QCOMPARE(programmer.transfer({0x48, 0x00, 0x07, 0x12}), (QList<quint8>{0x00, 0x48, 0x00, 0x07}));
    QVERIFY(simulatedChip(QStringLiteral("AT90S2313"))->inProgrammingMode());
}

void SimTest::instructionsNeedProgrammingEnableAfterReset()
{
    // The reference stays valid as long as the shared chip does, which is the whole test.
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    Programmer programmer(QStringLiteral("AT90S2313"));

    // RESET still high: the programming unit does not listen at all.
    programmer.transfer({0xAC, 0x53, 0x00, 0x00});
    // The transfer is not even counted as ignored, since the assertion after the next three
    // instructions expects only those four.
    QVERIFY(!chip.inProgrammingMode());

    programmer.resetLow();
    // Without Programming Enable the signature read is ignored, and byte 4 echoes byte 3, the
    // index 0x01.
    QCOMPARE(programmer.signature(1), quint8(0x01));  // byte 3 echoed, not the signature
    programmer.transfer({0xAC, 0x80, 0x00, 0x00});
    programmer.writeWord(0, 0x0000);
    // Four: the signature read, Chip Erase and the two halves of writeWord.
    QCOMPARE(chip.counters.ignoredInstructions, quint64(4));
    QCOMPARE(chip.flash().at(0), quint16(0xFFFF));

    programmer.programmingEnable();
    // After Programming Enable, the same read gives the AT90S2313's byte 1.
    QCOMPARE(programmer.signature(1), quint8(0x91));
    QCOMPARE(chip.counters.signatureReads, quint64(1));
}

// Releasing RESET must reset the mode, so a later RESET low still needs Programming Enable again.
void SimTest::releasingResetLeavesProgrammingMode()
{
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    Programmer programmer(QStringLiteral("AT90S2313"));
    programmer.enterProgrammingMode();
    QVERIFY(chip.inProgrammingMode());

    programmer.resetHigh();
    QVERIFY(!chip.inProgrammingMode());
    // A running chip leaves MISO undriven, and it reads low here.
    QCOMPARE(programmer.port->cts(), false);  // the running chip does not drive MISO

    programmer.resetLow();
    // RESET is low again but Programming Enable was not sent, so this write must not land.
    programmer.writeWord(1, 0x1234);
    QCOMPARE(chip.flash().at(1), quint16(0xFFFF));
}

// Writes AND into flash: 0xF0F0 then 0x3C3C leaves 0x3030, and only Chip Erase brings back the
// ones.
void SimTest::writesOnlyClearBitsUntilErased()
{
    // Frozen fake time: nothing finishes until the test moves ticks.now.
    FakeTicks ticks(0, 0);
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S1200"));
    Programmer programmer(QStringLiteral("AT90S1200"));
    programmer.enterProgrammingMode();

    programmer.writeWord(0x10, 0xF0F0);
    QCOMPARE(programmer.readWord(0x10), quint16(0xF0F0));
    programmer.writeWord(0x10, 0x3C3C);
    QCOMPARE(programmer.readWord(0x10), quint16(0x3030));
    // Two writeWord calls send two byte writes each; the two readWord calls likewise give four
    // reads.
    QCOMPARE(chip.counters.flashWrites, quint64(4));
    QCOMPARE(chip.counters.flashReads, quint64(4));

    programmer.transfer({0xAC, 0x80, 0x00, 0x00});
    QCOMPARE(chip.counters.chipErases, quint64(1));
    // The AT90S chips' erase keeps them busy for At90sEraseMs, and the read waits for it.
    ticks.now += At90sEraseMs;
    QCOMPARE(programmer.readWord(0x10), quint16(0xFFFF));
    programmer.writeWord(0x10, 0x940C);
    QCOMPARE(programmer.readWord(0x10), quint16(0x940C));
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

// The AT90S2313 has 1024 words, so address 0x0405 lands on 0x0405 & 0x3FF = 0x0005.
void SimTest::addressesWrapAtTheEndOfTheFlash()
{
    Programmer programmer(QStringLiteral("AT90S2313"));
    programmer.enterProgrammingMode();
    programmer.writeWord(0x0405, 0x1234);
    QCOMPARE(simulatedChip(QStringLiteral("AT90S2313"))->flash().at(5), quint16(0x1234));
}

void SimTest::busyAfterByteWriteIgnoresInstructions()
{
    // Time starts at 1000, away from zero, so busy checks cannot pass just because the counter is
    // 0.
    FakeTicks ticks(1000, 0);
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    // A 4 ms write time, so the byte written at 3 ms falls inside it and the one at 4 ms does not.
    chip.setWriteBusyTime(4);
    Programmer programmer(QStringLiteral("AT90S2313"));
    programmer.enterProgrammingMode();

    programmer.transfer({0x48, 0x00, 0x00, 0x12});
    ticks.now += 3;
    programmer.transfer({0x40, 0x00, 0x00, 0x34});  // still busy: ignored
    // Only the high byte arrived; the low byte is still erased.
    QCOMPARE(chip.flash().at(0), quint16(0x12FF));
    QCOMPARE(chip.counters.ignoredInstructions, quint64(1));

    // Exactly the busy time since the first write: the chip is free again.
    ticks.now += 1;
    programmer.transfer({0x40, 0x00, 0x00, 0x34});
    QCOMPARE(chip.flash().at(0), quint16(0x1234));
    // The second write started its own busy time, so the read waits again.
    ticks.now += 4;
    QCOMPARE(programmer.readWord(0), quint16(0x1234));
}

// Both rows are the ATmega103, once by name and once by signature under another vendor code, so
// paging follows bytes 1 and 2.
void SimTest::pageLoadsAloneProgramNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ATmega103") << "ATmega103";
    QTest::newRow("its bytes 1 and 2 under another vendor code") << "sig-009701";
}

void SimTest::pageLoadsAloneProgramNothing()
{
    QFETCH(QString, name);
    SimChip &chip = *simulatedChip(name);
    Programmer programmer(name);
    programmer.enterProgrammingMode();

    // The paged-protocol chips' byte writes, high byte first, and loads in the right order.
    programmer.writeWord(0x0000, 0x1234);
    programmer.loadWord(0x0001, 0x5678);
    // All four loads are counted as flash writes, though none reaches the flash.
    QCOMPARE(chip.counters.flashWrites, quint64(4));
    QCOMPARE(programmer.readWord(0x0000), quint16(0xFFFF));
    QCOMPARE(programmer.readWord(0x0001), quint16(0xFFFF));

    // A RESET edge erases the page buffer.
    programmer.resetHigh();
    programmer.enterProgrammingMode();
    programmer.writePage(0x00, 0x00);
    QCOMPARE(chip.counters.pageWrites, quint64(1));
    // A page write from an empty buffer leaves every word erased.
    QVERIFY(std::all_of(chip.flash().begin(), chip.flash().end(), [](quint16 word) { return word == 0xFFFF; }));
}

// The ATmega103 pages hold 128 words: a load's low 7 bits pick the buffer word, and a page write's
// address with its low 7 bits cleared picks the page.
void SimTest::pageWriteProgramsTheAddressedPage_data()
{
    QTest::addColumn<quint16>("loadAt");  // only the low 7 bits select the buffer word
    QTest::addColumn<quint8>("addressHigh");
    QTest::addColumn<quint8>("addressLow");
    QTest::addColumn<int>("pageStart");

    QTest::newRow("page 0") << quint16(0x0005) << quint8(0x00) << quint8(0x00) << 0x0000;
    QTest::newRow("page 1, loaded by another page's address")
        << quint16(0x1205) << quint8(0x00) << quint8(0x80) << 0x0080;
    QTest::newRow("last page") << quint16(0x0005) << quint8(0xFF) << quint8(0x80) << 0xFF80;
    QTest::newRow("low address bits of the page write ignored")
        << quint16(0x0085) << quint8(0x12) << quint8(0x7F) << 0x1200;
}

void SimTest::pageWriteProgramsTheAddressedPage()
{
    QFETCH(quint16, loadAt);
    QFETCH(quint8, addressHigh);
    QFETCH(quint8, addressLow);
    QFETCH(int, pageStart);
    FakeTicks ticks(0, 0);
    SimChip &chip = *simulatedChip(QStringLiteral("ATmega103"));
    // Presetting 0xF0F0 shows the page write ANDs: 0xF0F0 & 0x3C3C = 0x3030.
    chip.flash()[size_t(pageStart + 0x05)] = 0xF0F0;  // a page write only clears bits
    Programmer programmer(QStringLiteral("ATmega103"));
    programmer.enterProgrammingMode();

    programmer.loadWord(loadAt, 0x3C3C);
    // 0x05 + 0x7A = 0x7F, the last of 128 words, whatever page loadAt lies in.
    programmer.loadWord(quint16(loadAt + 0x7A), 0x940C);  // the page's last word
    programmer.writePage(addressHigh, addressLow);

    std::vector<quint16> expected(65536, 0xFFFF);
    expected[size_t(pageStart + 0x05)] = 0x3030;
    expected[size_t(pageStart + 0x7F)] = 0x940C;
    // The whole flash is compared, so no other page was touched.
    QCOMPARE(chip.flash(), expected);
    // The page write keeps the ATmega103 busy for 56 ms before reads are answered.
    ticks.now += 56;
    QCOMPARE(programmer.readWord(quint16(pageStart + 0x05)), quint16(0x3030));

    // The page write erased the buffer: writing the page again changes nothing.
    programmer.writePage(addressHigh, addressLow);
    QCOMPARE(chip.flash(), expected);
    // Both page writes are counted, even the one that changed nothing.
    QCOMPARE(chip.counters.pageWrites, quint64(2));
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

// Each row names an instruction and how long it keeps the ATmega103 busy.
void SimTest::busyAfterWritesAndEraseIgnoresInstructions_data()
{
    QTest::addColumn<QList<quint8>>("instruction");
    QTest::addColumn<int>("busyMs");
    using Bytes = QList<quint8>;
    QTest::newRow("page write") << Bytes{0x4C, 0x00, 0x00, 0x00} << 56;
    QTest::newRow("chip erase") << Bytes{0xAC, 0x80, 0x00, 0x00} << 112;
    // 0xFB leaves the chip in mode 1, so the flash stays writable for the page write that follows
    // the busy time.
    QTest::newRow("lock write, LB2 alone: still mode 1") << Bytes{0xAC, 0xFB, 0x00, 0x00} << int(LockFuseWriteMs);
    QTest::newRow("fuse write") << Bytes{0xAC, 0xBF, 0x00, 0x00} << int(LockFuseWriteMs);
}

void SimTest::busyAfterWritesAndEraseIgnoresInstructions()
{
    QFETCH(QList<quint8>, instruction);
    QFETCH(int, busyMs);
    // Start 16 ms before the 32-bit counter wraps, so every busy time ends after the wrap and the
    // comparison must cope with it.
    FakeTicks ticks(0xFFFFFFF0, 0);  // the busy time runs across the counter's wrap
    SimChip &chip = *simulatedChip(QStringLiteral("ATmega103"));
    Programmer programmer(QStringLiteral("ATmega103"));
    programmer.enterProgrammingMode();

    // Copies the four bytes into a fresh list so the row's list is sent unchanged.
    programmer.transfer({instruction[0], instruction[1], instruction[2], instruction[3]});
    // One millisecond short of the end: still busy.
    ticks.now += quint32(busyMs - 1);
    programmer.loadWord(0x0000, 0x1234);
    programmer.writePage(0x00, 0x00);
    QCOMPARE(chip.flash().at(0), quint16(0xFFFF));
    // Three ignored: the two loads of loadWord and the page write.
    QCOMPARE(chip.counters.ignoredInstructions, quint64(3));

    // The busy time is now over, so the same three instructions are carried out.
    ticks.now += 1;
    programmer.loadWord(0x0000, 0x1234);
    programmer.writePage(0x00, 0x00);
    QCOMPARE(chip.flash().at(0), quint16(0x1234));
    // Still three, so nothing after the busy time was ignored.
    QCOMPARE(chip.counters.ignoredInstructions, quint64(3));
}

// The AT90S8515 writes bytes straight to flash and does not know the page write instruction.
void SimTest::byteModeChipsHaveNoPages()
{
    FakeTicks ticks(1000, 0);
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S8515"));
    Programmer programmer(QStringLiteral("AT90S8515"));
    programmer.enterProgrammingMode();

    programmer.writeWord(0x0081, 0x1234);
    QCOMPARE(chip.flash().at(0x81), quint16(0x1234));
    programmer.writePage(0x00, 0x80);  // not an instruction of these chips
    // The page write is the one unknown instruction so far.
    QCOMPARE(chip.counters.ignoredInstructions, quint64(1));
    QCOMPARE(chip.counters.pageWrites, quint64(0));

    // Chip Erase keeps the chip busy: both byte writes ignored until it is done.
    programmer.chipErase();
    // One millisecond short of the erase time, so both halves of writeWord are ignored.
    ticks.now += At90sEraseMs - 1;
    programmer.writeWord(0x0081, 0x5678);
    QCOMPARE(chip.flash().at(0x81), quint16(0xFFFF));
    ticks.now += 1;
    programmer.writeWord(0x0081, 0x5678);
    QCOMPARE(chip.flash().at(0x81), quint16(0x5678));
    // 1 for the page write plus 2 for the byte writes made during the erase.
    QCOMPARE(chip.counters.ignoredInstructions, quint64(3));
}

// An empty socket with MISO pulled one way or the other.
void SimTest::emptySocketHasMisoStuck_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint8>("reads");
    QTest::newRow("high") << "nochip-high" << quint8(0xFF);
    QTest::newRow("low") << "nochip-low" << quint8(0x00);
}

void SimTest::emptySocketHasMisoStuck()
{
    QFETCH(QString, name);
    QFETCH(quint8, reads);
    Programmer programmer(name);
    programmer.resetLow();
    // Every bit, the echo included, reads the stuck level.
    QCOMPARE(programmer.transfer({0xAC, 0x53, 0x00, 0x00}), (QList<quint8>{reads, reads, reads, reads}));
    QCOMPARE(programmer.signature(1), reads);
    // Both halves of the word read the level: 0xFFFF or 0x0000.
    QCOMPARE(programmer.readWord(0x20), quint16(reads << 8 | reads));
}

// Every call on the lines counts, even one that repeats the previous level; this test expects
// configure() not to.
void SimTest::countsEveryLineOperation()
{
    std::unique_ptr<Lines> port = openSimulatedPort(QStringLiteral("AT90S2313"));
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    port->setBreak(true);
    port->setDtr(true);
    port->setDtr(true);
    port->setRts(true);
    port->setRts(false);
    port->cts();
    port->configure();
    // setBreak, two setDtr, two setRts and cts make six.
    QCOMPARE(chip.counters.lineOperations, quint64(6));
}

// The shared chip outlives its port, so a second Programmer sees what the first one wrote until
// resetSimulatedChips.
void SimTest::chipKeepsFlashAndEepromAcrossPortCloseAndOpen()
{
    FakeTicks ticks(0, 0);
    {
        Programmer programmer(QStringLiteral("AT90S2313"));
        programmer.enterProgrammingMode();
        programmer.writeWord(0x3FF, 0xBEEF);
        programmer.writeEeprom(0x7F, 0x5A);
    }
    // Closing the port ended the break: RESET is high, programming mode left.
    SimChip *chip = simulatedChip(QStringLiteral("at90s2313"));
    QVERIFY(!chip->inProgrammingMode());
    QCOMPARE(chip->flash().at(0x3FF), quint16(0xBEEF));
    // The EEPROM byte is already stored, though reads of it would still be polling until the write
    // time passes.
    QCOMPARE(chip->eeprom().at(0x7F), quint8(0x5A));

    // Waits out the EEPROM write time so the new Programmer's instructions are not ignored.
    ticks.now += EepromWriteMs;
    Programmer programmer(QStringLiteral("AT90s2313"));
    programmer.enterProgrammingMode();
    QCOMPARE(programmer.readWord(0x3FF), quint16(0xBEEF));
    QCOMPARE(programmer.readEeprom(0x7F), quint8(0x5A));

    // Without a chip files directory, the rebuilt chip starts erased.
    resetSimulatedChips();
    QCOMPARE(simulatedChip(QStringLiteral("AT90S2313"))->flash().at(0x3FF), quint16(0xFFFF));
    QCOMPARE(simulatedChip(QStringLiteral("AT90S2313"))->eeprom().at(0x7F), quint8(0xFF));
}

// An EEPROM file is read when the chip is made and written when RESET is released, not on each
// write.
void SimTest::eepromFileKeepsTheEepromBetweenRuns()
{
    const ChipFilesDir chips;
    const QString file = chips.file(QStringLiteral("AT90S2313"), ".eeprom");
    // A file shorter than the EEPROM fills only its first bytes.
    writeFile(file, QByteArray("\x12\x34", 2));  // short: the rest reads erased
    // A 100-byte file for the 64-byte AT90S1200 is cut to 64 bytes.
    writeFile(chips.file(QStringLiteral("AT90S1200"), ".eeprom"), QByteArray(100, 0x11));  // longer than 64 bytes

    {
        Programmer programmer(QStringLiteral("AT90S2313"));
        programmer.enterProgrammingMode();
        QCOMPARE(programmer.readEeprom(0), quint8(0x12));
        QCOMPARE(programmer.readEeprom(1), quint8(0x34));
        QCOMPARE(programmer.readEeprom(2), quint8(0xFF));
        programmer.writeEeprom(0x7F, 0x5A);
        // Still the two bytes written above: the write alone does not save.
        QCOMPARE(readFile(file), QByteArray("\x12\x34", 2));  // saved when RESET is released
        // Releasing RESET saves the whole EEPROM, all 128 bytes.
        programmer.resetHigh();
    }
    QByteArray expected(128, char(0xFF));
    expected[0] = 0x12;
    expected[1] = 0x34;
    expected[0x7F] = 0x5A;
    QCOMPARE(readFile(file), expected);

    // The next run of the program makes the chips anew, from their files.
    resetSimulatedChips();
    QCOMPARE(simulatedChip(QStringLiteral("AT90S2313"))->eeprom().at(0x7F), quint8(0x5A));
    // Only the first 64 of the file's 100 bytes of 0x11 are taken.
    QCOMPARE(simulatedChip(QStringLiteral("AT90S1200"))->eeprom(), std::vector<quint8>(64, 0x11));
    QCOMPARE(simulatedChip(QStringLiteral("AT90S8515"))->eeprom(), std::vector<quint8>(512, 0xFF));  // no file
}

// The write time is waited out after each write, so every read and write below is answered.
void SimTest::eepromHoldsEachByteAsWritten()
{
    QFETCH(QString, name);
    QFETCH(int, bytes);
    FakeTicks ticks(0, 0);
    SimChip &chip = *simulatedChip(name);
    Programmer programmer(name);
    programmer.enterProgrammingMode();
    // Each write is followed by the write time, so the next instruction is never ignored.
    const auto write = [&](quint16 address, quint8 value) {
        programmer.writeEeprom(address, value);
        ticks.now += EepromWriteMs;
    };
    std::vector<quint8> expected(size_t(bytes), 0xFF);
    QCOMPARE(chip.eeprom(), expected);  // new chips are erased

    const quint16 last = quint16(bytes - 1);
    write(last, 0xA5);
    QCOMPARE(programmer.readEeprom(last), quint8(0xA5));
    // Address bytes lands on 0, because addresses wrap at the EEPROM size.
    write(quint16(bytes), 0x0F);  // beyond the EEPROM: wraps to 0
    write(0x0001, 0x3C);
    // A second write replaces the byte: 0xC3, not 0x3C & 0xC3 = 0x00.
    write(0x0001, 0xC3);  // erased before it is written, not ANDed
    QCOMPARE(programmer.readEeprom(0), quint8(0x0F));
    // bytes + 1 wraps to location 1.
    QCOMPARE(programmer.readEeprom(quint16(bytes + 1)), quint8(0xC3));
    // 0xC8 is the EEPROM write with bit 3 set, the bit that tells the flash byte writes apart; the
    // chip ignores it and counts it.
    programmer.transfer({0xC8, 0x00, 0x02, 0x00});  // bit 3 as in the flash instructions: no EEPROM write
    expected[0] = 0x0F;
    expected[1] = 0xC3;
    expected[last] = 0xA5;
    QCOMPARE(chip.eeprom(), expected);
    // Four writes counted; the ignored 0xC8 is not among them.
    QCOMPARE(chip.counters.eepromWrites, quint64(4));
    // Three reads: of last, of 0 and of bytes + 1.
    QCOMPARE(chip.counters.eepromReads, quint64(3));
    QCOMPARE(chip.counters.ignoredInstructions, quint64(1));
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

// The number of b and a bits in each row matches the chip's EEPROM size, from 6 bits for 64 bytes
// to 12 for 4096; each address sets alternating bits in that range.
void SimTest::eepromInstructionsAsTheDatasheetsWriteThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("write");
    QTest::addColumn<int>("address");

    QTest::newRow("AT90S1200") << "AT90S1200"
                               << "1010 0000 xxxx xxxx xxbb bbbb oooo oooo"
                               << "1100 0000 xxxx xxxx xxbb bbbb iiii iiii" << 0x2A;
    QTest::newRow("AT90S2313") << "AT90S2313"
                               << "1010 0000 xxxx xxxx xbbb bbbb oooo oooo"
                               << "1100 0000 xxxx xxxx xbbb bbbb iiii iiii" << 0x55;
    QTest::newRow("AT90S2333") << "AT90S2333"
                               << "1010 0000 xxxx xxxx xbbb bbbb oooo oooo"
                               << "1100 0000 xxxx xxxx xbbb bbbb iiii iiii" << 0x6A;
    QTest::newRow("AT90S4433") << "AT90S4433"
                               << "1010 0000 xxxx xxxx bbbb bbbb oooo oooo"
                               << "1100 0000 xxxx xxxx bbbb bbbb iiii iiii" << 0xA5;
    QTest::newRow("AT90S8515") << "AT90S8515"
                               << "1010 0000 xxxx xxxa bbbb bbbb oooo oooo"
                               << "1100 0000 xxxx xxxa bbbb bbbb iiii iiii" << 0x1A5;
    QTest::newRow("AT90S8535") << "AT90S8535"
                               << "1010 0000 xxxx xxxa bbbb bbbb oooo oooo"
                               << "1100 0000 xxxx xxxa bbbb bbbb iiii iiii" << 0x15A;
    QTest::newRow("ATmega103") << "ATmega103"
                               << "1010 0000 xxxx aaaa bbbb bbbb oooo oooo"
                               << "1100 0000 xxxx aaaa bbbb bbbb iiii iiii" << 0xA5A;
}

// The rows drive datasheetInstruction, so the x bits go out as ones and a chip that used them
// would store or read the wrong location.
void SimTest::eepromInstructionsAsTheDatasheetsWriteThem()
{
    QFETCH(QString, name);
    QFETCH(QString, read);
    QFETCH(QString, write);
    QFETCH(int, address);
    FakeTicks ticks(0, 0);
    SimChip &chip = *simulatedChip(name);
    Programmer programmer(name);
    programmer.enterProgrammingMode();

    programmer.transfer(datasheetInstruction(write, quint16(address), 0xC6));
    // The value is stored at once; only reads have to wait for the write time.
    QCOMPARE(chip.eeprom().at(size_t(address)), quint8(0xC6));
    ticks.now += EepromWriteMs;
    // After the write time the read returns the stored byte in byte 4.
    QCOMPARE(programmer.transfer(datasheetInstruction(read, quint16(address), 0x00)).at(3), quint8(0xC6));
}

// Signatures for which the simulation makes no EEPROM at all.
void SimTest::chipsWithoutEepromReadErased_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("byte 1 of chips with an EEPROM, byte 2 of none") << "sig-1E9102";
    QTest::newRow("unknown chip") << "sig-1E9903";
}

void SimTest::chipsWithoutEepromReadErased()
{
    QFETCH(QString, name);
    FakeTicks ticks(0, 0);
    SimChip &chip = *simulatedChip(name);
    Programmer programmer(name);
    programmer.enterProgrammingMode();
    // No EEPROM: an empty vector.
    QVERIFY(chip.eeprom().empty());

    programmer.writeEeprom(0x0001, 0x12);
    // The write neither stored anything nor made the chip busy, so the read right after it is
    // answered with 0xFF.
    QCOMPARE(programmer.readEeprom(0x0001), quint8(0xFF));  // at once: the write kept the chip free
    QCOMPARE(chip.counters.eepromReads, quint64(1));
    QCOMPARE(chip.counters.ignoredInstructions, quint64(0));
}

// Only a read of the location being written is answered while the write lasts; everything else is
// ignored until it ends.
void SimTest::eepromWriteIsPolledUntilDone()
{
    QFETCH(QString, name);
    QFETCH(int, bytes);
    QFETCH(quint8, erasing);
    QFETCH(quint8, writing);
    // Four ms before the counter wraps, so the 9 ms write ends after the wrap.
    FakeTicks ticks(0xFFFFFFFC, 0);  // the write time runs across the counter's wrap
    SimChip &chip = *simulatedChip(name);
    Programmer programmer(name);
    programmer.enterProgrammingMode();

    // The first half of the write time erases the location, the second writes it.
    programmer.writeEeprom(quint16(bytes + 5), 0x5A);  // location 5
    // The write's address bytes + 5 wraps to 5, so reading 5 polls the same location.
    QCOMPARE(programmer.readEeprom(5), erasing);
    ticks.now += 4;
    // 4 ms in, still in the erasing part; the wrapped address is answered too.
    QCOMPARE(programmer.readEeprom(quint16(bytes + 5)), erasing);
    ticks.now += 1;
    // From 5 ms, the writing part.
    QCOMPARE(programmer.readEeprom(5), writing);
    ticks.now += 3;
    // At 8 ms, one millisecond before EepromWriteMs ends, still writing.
    QCOMPARE(programmer.readEeprom(5), writing);

    // All else waits for the write, other EEPROM locations too.
    programmer.writeEeprom(6, 0x11);
    programmer.readEeprom(6);
    programmer.signature(1);
    // Three ignored: a write, a read of another location and a signature read.
    QCOMPARE(chip.counters.ignoredInstructions, quint64(3));
    QCOMPARE(chip.eeprom().at(6), quint8(0xFF));
    // Nor is the polling answered before Programming Enable.
    programmer.resetHigh();
    programmer.resetLow();
    programmer.readEeprom(5);
    QCOMPARE(chip.counters.ignoredInstructions, quint64(4));
    programmer.programmingEnable();

    // Total 4+1+3+1 = 9 ms = EepromWriteMs, so the write is done.
    ticks.now += 1;
    QCOMPARE(programmer.readEeprom(5), quint8(0x5A));
    programmer.writeEeprom(6, 0x11);
    QCOMPARE(chip.eeprom().at(6), quint8(0x11));
    QCOMPARE(chip.counters.ignoredInstructions, quint64(4));
    // Five reads of location 5 were answered: at 0, 4, 5 and 8 ms and now; the one before
    // Programming Enable was not counted.
    QCOMPARE(chip.counters.eepromReads, quint64(5));
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

// Each row gives the write time in ms and what a read of the written location returns at each
// whole millisecond from the write on.
void SimTest::eepromWriteTimeCanBeChosen_data()
{
    QTest::addColumn<int>("writeMs");
    QTest::addColumn<QList<quint8>>("readsEachMs");  // of the location written, from the write on

    using Bytes = QList<quint8>;
    QTest::newRow("none: the byte reads at once") << 0 << Bytes{0x5A};
    // With 2 ms on the AT90S2313: erasing 0x80 at 0 ms, writing 0x7F at 1 ms, the value at 2 ms.
    QTest::newRow("2 ms") << 2 << Bytes{0x80, 0x7F, 0x5A};
}

void SimTest::eepromWriteTimeCanBeChosen()
{
    QFETCH(int, writeMs);
    QFETCH(QList<quint8>, readsEachMs);
    FakeTicks ticks(0, 0);
    SimChip &chip = *simulatedChip(QStringLiteral("AT90S2313"));
    // Changes the write time of this shared chip only, for the rest of this test.
    chip.setEepromWriteBusyTime(quint32(writeMs));
    Programmer programmer(QStringLiteral("AT90S2313"));
    programmer.enterProgrammingMode();

    programmer.writeEeprom(0x10, 0x5A);
    QList<quint8> reads;
    // Reads at ms 0 to writeMs, one more than writeMs; ticks ends at writeMs + 1, past the write
    // time.
    for (int ms = 0; ms <= writeMs; ++ms, ++ticks.now)
        reads << programmer.readEeprom(0x10);
    QCOMPARE(reads, readsEachMs);
    // The time has passed, so the next write is taken at once.
    programmer.writeEeprom(0x11, 0x22);
    QCOMPARE(chip.eeprom().at(0x11), quint8(0x22));
}

// EESAVE keeps the EEPROM through Chip Erase only on chips whose fuses have that bit; the others
// ignore the fuse write or have no EESAVE.
void SimTest::chipEraseErasesTheEeprom_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("eesave");  // EESAVE programmed by Write Fuse Bits 1011 0111
    QTest::addColumn<bool>("kept");

    QTest::newRow("AT90S1200") << "AT90S1200" << false << false;
    QTest::newRow("AT90S8515, no fuses") << "AT90S8515" << true << false;
    QTest::newRow("AT90S4433, no EESAVE among its fuses") << "AT90S4433" << true << false;
    QTest::newRow("ATmega103, EESAVE unprogrammed") << "ATmega103" << false << false;
    QTest::newRow("ATmega103, EESAVE programmed") << "ATmega103" << true << true;
    QTest::newRow("ATmega103's bytes 1 and 2, EESAVE programmed") << "sig-009701" << true << true;
}

void SimTest::chipEraseErasesTheEeprom()
{
    QFETCH(QString, name);
    QFETCH(bool, eesave);
    QFETCH(bool, kept);
    FakeTicks ticks(0, 0);
    SimChip &chip = *simulatedChip(name);
    chip.flash()[0] = 0x1234;
    // Filling with 0x42 tells a kept EEPROM apart from an erased one (0xFF).
    std::fill(chip.eeprom().begin(), chip.eeprom().end(), quint8(0x42));
    Programmer programmer(name);
    programmer.enterProgrammingMode();
    if (eesave) {
        // 0xB7 is the Write Fuse Bits that the column comment describes; the test then waits out
        // the fuse write time.
        programmer.writeLockOrFuses(0xB7);
        ticks.now += LockFuseWriteMs;
    }

    programmer.chipErase();
    // Counted at once, though the chip stays busy for its erase time.
    QCOMPARE(chip.counters.chipErases, quint64(1));
    // The flash is erased even when EESAVE keeps the EEPROM.
    QCOMPARE(chip.flash().at(0), quint16(0xFFFF));  // EESAVE keeps the EEPROM only
    const quint8 left = kept ? 0x42 : 0xFF;
    QCOMPARE(chip.eeprom(), std::vector<quint8>(chip.eeprom().size(), left));
    // 112 ms covers the longest erase, so the read below is answered on every row.
    ticks.now += 112;  // the ATmega103's erase time
    QCOMPARE(programmer.readEeprom(0x0003), left);
}

// A -1 in lockRead or fuseRead marks an instruction the chip does not know: it is counted as
// ignored and its answer is not checked.
void SimTest::lockAndFuseInstructionsOfEachChip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lockRead");  // Read Lock Bits in mode 2; -1: an unknown instruction
    QTest::addColumn<quint8>("factoryFuses");
    QTest::addColumn<int>("fuseRead");              // Read Fuse Bits on a new chip; -1: unknown
    QTest::addColumn<QList<quint8>>("fuseWrites");  // byte 2 of each, sent in turn
    QTest::addColumn<int>("taken");                 // the fuse writes carried out; the others are unknown
    QTest::addColumn<quint8>("fuses");              // after them

    using Bytes = QList<quint8>;
    // These fuse writes belong to other chips; on the chips with no fuse instructions, all three
    // are ignored.
    const Bytes foreign{0xA0, 0xBE, 0xB4};  // fuse writes of the other chips
    QTest::newRow("AT90S1200") << "AT90S1200" << -1 << quint8(0xFF) << -1 << foreign << 0 << quint8(0xFF);
    QTest::newRow("AT90S2313") << "AT90S2313" << -1 << quint8(0xFF) << -1 << foreign << 0 << quint8(0xFF);
    QTest::newRow("AT90S8515") << "AT90S8515" << -1 << quint8(0xFF) << -1 << foreign << 0 << quint8(0xFF);
    // All unprogrammed, then BODLEVEL and BODEN programmed and CKSEL2..0 = 101; bit 5, SPIEN's place, sent as 1.
    QTest::newRow("AT90S2333") << "AT90S2333" << 0xFD << quint8(0xDA) << 0xDA << Bytes{0xBF, 0xA5} << 2 << quint8(0xC5);
    QTest::newRow("AT90S4433") << "AT90S4433" << 0xFD << quint8(0xDA) << 0xDA << Bytes{0xB8} << 1 << quint8(0xD8);
    // 1011 111F only: LB1 reads at bit 7, LB2 at bit 6, SPIEN at bit 5, FSTRT at bit 0.
    QTest::newRow("AT90S8535") << "AT90S8535" << 0x5F << quint8(0xDF) << -1 << Bytes{0xA0, 0xBC, 0xBE} << 1
                               << quint8(0xDE);
    // 1011 x1xx only: SUT1 programmed by 1011 1101.
    QTest::newRow("ATmega103") << "ATmega103" << 0xFD << quint8(0xDF) << 0xDF << Bytes{0xA0, 0xB0, 0xBD} << 1
                               << quint8(0xDD);
}

void SimTest::lockAndFuseInstructionsOfEachChip()
{
    QFETCH(QString, name);
    QFETCH(int, lockRead);
    QFETCH(quint8, factoryFuses);
    QFETCH(int, fuseRead);
    QFETCH(QList<quint8>, fuseWrites);
    QFETCH(int, taken);
    QFETCH(quint8, fuses);
    SimChip &chip = *simulatedChip(name);
    // Without a busy time, the lock and fuse writes below can follow each other with no ticks
    // advanced.
    chip.setLockFuseWriteBusyTime(0);
    QCOMPARE(chip.lockBits(), quint8(0xFF));
    // Chips without fuses report 0xFF.
    QCOMPARE(chip.fuseBits(), factoryFuses);
    Programmer programmer(name);
    programmer.enterProgrammingMode();

    const quint8 fusesRead = programmer.readFuseBits();
    if (fuseRead >= 0)
        QCOMPARE(fusesRead, quint8(fuseRead));
    programmer.writeLockOrFuses(0xE5);  // 111x x21x with the x as 0: LB1 programmed, mode 2
    programmer.writeLockOrFuses(0xFF);  // programs nothing, unprograms nothing
    // Lock bit LB1 programmed (bit 1 = 0): 0xFF & ~0x02 = 0xFD, and the 0xFF write did not
    // unprogram it.
    QCOMPARE(chip.lockBits(), quint8(0xFD));
    const quint8 lockReadBack = programmer.readLockBits();
    if (lockRead >= 0)
        QCOMPARE(lockReadBack, quint8(lockRead));
    for (const quint8 byte2 : fuseWrites)
        programmer.writeLockOrFuses(byte2);

    QCOMPARE(chip.fuseBits(), fuses);
    // Both lock writes are counted, even the one that changed nothing.
    QCOMPARE(chip.counters.lockWrites, quint64(2));
    QCOMPARE(chip.counters.fuseWrites, quint64(taken));
    // Every unknown instruction is counted: e.g. AT90S1200: 1 lock read + 1 fuse read + 3 writes −
    // 0 taken = 5; AT90S8535: 0 + 1 + 3 − 1 = 3.
    const int unknown = (lockRead < 0) + (fuseRead < 0) + int(fuseWrites.size()) - taken;
    QCOMPARE(chip.counters.ignoredInstructions, quint64(unknown));
    // Setting the fuses from outside cannot unprogram SPIEN either: its bit keeps the factory
    // level.
    chip.setFuseBits(0xFF);
    QCOMPARE(chip.fuseBits() & Spien, factoryFuses & Spien);
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

// Lock bytes 0xFB, 0xFD and 0xF9 give modes 1, 2 and 3; in mode 3 the byte-mode chips' signature
// reads as the echoed index.
void SimTest::lockModesStopWritesAndReads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("paged");
    QTest::addColumn<quint8>("lock");  // byte 2 of Write Lock Bits
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QList<quint8>>("signature");

    using Bytes = QList<quint8>;
    const Bytes at90s2313{0x1E, 0x91, 0x01};
    const Bytes atmega103{0x1E, 0x97, 0x01};
    QTest::newRow("AT90S2313, LB2 alone: mode 1") << "AT90S2313" << false << quint8(0xFB) << true << true << at90s2313;
    QTest::newRow("AT90S2313, mode 2") << "AT90S2313" << false << quint8(0xFD) << false << true << at90s2313;
    QTest::newRow("AT90S2313, mode 3") << "AT90S2313" << false << quint8(0xF9) << false << false
                                       << Bytes{0x00, 0x01, 0x02};
    QTest::newRow("AT90S8535, mode 3") << "AT90S8535" << false << quint8(0xF9) << false << false
                                       << Bytes{0x00, 0x01, 0x02};
    QTest::newRow("ATmega103, mode 2") << "ATmega103" << true << quint8(0xFD) << false << true << atmega103;
    QTest::newRow("ATmega103, mode 3: the signature stays")
        << "ATmega103" << true << quint8(0xF9) << false << false << atmega103;
    QTest::newRow("ATmega103's bytes 1 and 2, mode 3")
        << "sig-009701" << true << quint8(0xF9) << false << false << Bytes{0x00, 0x97, 0x01};
}

void SimTest::lockModesStopWritesAndReads()
{
    QFETCH(QString, name);
    QFETCH(bool, paged);
    QFETCH(quint8, lock);
    QFETCH(bool, writable);
    QFETCH(bool, readable);
    QFETCH(QList<quint8>, signature);
    FakeTicks ticks(0, 0);
    SimChip &chip = *simulatedChip(name);
    // Preset contents, so a read that is refused (0xFF) can be told apart from one that succeeds.
    chip.flash()[0] = 0x1234;
    chip.eeprom()[1] = 0x42;
    Programmer programmer(name);
    programmer.enterProgrammingMode();
    programmer.writeLockOrFuses(lock);
    // Waits out the lock write before anything else is sent.
    ticks.now += LockFuseWriteMs;
    QCOMPARE(chip.lockBits(), lock);

    // On the paged ATmega103 these two bytes are only page loads, so a page write follows.
    programmer.writeWord(2, 0x5678);
    if (paged)
        programmer.writePage(0x00, 0x00);
    programmer.writeEeprom(3, 0x5A);
    // Waits longer than any write, so every read below would be answered if allowed.
    ticks.now += LongestBusyMs;
    QCOMPARE(chip.flash().at(2), writable ? quint16(0x5678) : quint16(0xFFFF));
    QCOMPARE(chip.eeprom().at(3), writable ? quint8(0x5A) : quint8(0xFF));
    // A locked chip ignores each write: two byte writes and the EEPROM write (three), plus the
    // page write on paged chips (four).
    QCOMPARE(chip.counters.ignoredInstructions, writable ? 0 : quint64(paged ? 4 : 3));
    QCOMPARE(programmer.readWord(0), readable ? quint16(0x1234) : quint16(0xFFFF));
    QCOMPARE(programmer.readEeprom(1), readable ? quint8(0x42) : quint8(0xFF));
    const QList<quint8> read{programmer.signature(0), programmer.signature(1), programmer.signature(2)};
    QCOMPARE(read, signature);

    programmer.chipErase();
    // Chip Erase clears the lock bits at once, before its busy time is over.
    QCOMPARE(chip.lockBits(), quint8(0xFF));
    ticks.now += LongestBusyMs;
    programmer.writeEeprom(3, 0xA5);
    ticks.now += EepromWriteMs;
    // Once unlocked, the EEPROM takes writes again.
    QCOMPARE(programmer.readEeprom(3), quint8(0xA5));
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

// Each row gives the instruction that reads the chip's fuses, the fuse write, and the fuses read
// before, in the same run and after the next power-up.
void SimTest::fuseWritesTakeEffect_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint8>("read");   // the instruction that reads the fuses
    QTest::addColumn<quint8>("write");  // byte 2 of the fuse write
    QTest::addColumn<quint8>("before");
    QTest::addColumn<quint8>("sameRun");  // read after the write
    QTest::addColumn<quint8>("nextRun");  // read after the next power-up

    QTest::newRow("AT90S4433: at the next power-up")
        << "AT90S4433" << quint8(0x50) << quint8(0xA5) << quint8(0xDA) << quint8(0xDA) << quint8(0xC5);
    QTest::newRow("AT90S2333: at the next power-up")
        << "AT90S2333" << quint8(0x50) << quint8(0xBB) << quint8(0xDA) << quint8(0xDA) << quint8(0xDB);
    QTest::newRow("AT90S8535: FSTRT at once")
        << "AT90S8535" << quint8(0x58) << quint8(0xBE) << quint8(0xDF) << quint8(0xDE) << quint8(0xDE);
    QTest::newRow("ATmega103: EESAVE, SUT1 and SUT0 at once")
        << "ATmega103" << quint8(0x50) << quint8(0xB4) << quint8(0xDF) << quint8(0xD4) << quint8(0xD4);
}

void SimTest::fuseWritesTakeEffect()
{
    QFETCH(QString, name);
    QFETCH(quint8, read);
    QFETCH(quint8, write);
    QFETCH(quint8, before);
    QFETCH(quint8, sameRun);
    QFETCH(quint8, nextRun);
    // The fuse file needs a chip files directory, and it must outlive the Programmer so the file
    // can be read after it.
    const ChipFilesDir chips;
    FakeTicks ticks(0, 0);
    const auto readFuses = [read](Programmer &programmer) { return programmer.transfer({read, 0, 0, 0}).at(3); };
    {
        Programmer programmer(name);
        programmer.enterProgrammingMode();
        QCOMPARE(readFuses(programmer), before);
        programmer.writeLockOrFuses(write);
        ticks.now += LockFuseWriteMs;
        QCOMPARE(readFuses(programmer), sameRun);
        // fuseBits() already holds what the next power-up takes, even while reads give the old
        // value.
        QCOMPARE(simulatedChip(name)->fuseBits(), nextRun);  // what the next power-up takes
        // RESET high and low again is no power-up.
        programmer.resetHigh();
        programmer.enterProgrammingMode();
        QCOMPARE(readFuses(programmer), sameRun);
        programmer.resetHigh();
    }
    // Written when RESET was released: one byte holding the next power-up's fuses.
    QCOMPARE(readFile(chips.file(name, ".fuse")), QByteArray(1, char(nextRun)));

    // Rebuilding the chips stands for a power-up: the fuses now read nextRun from the file.
    resetSimulatedChips();  // the next run of the program
    Programmer programmer(name);
    programmer.enterProgrammingMode();
    QCOMPARE(readFuses(programmer), nextRun);
}

// A null QByteArray means no file is written; an empty one writes an empty file, which reads as
// unprogrammed.
void SimTest::lockAndFuseFilesKeepThemBetweenRuns_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("lockFile");  // null: no file
    QTest::addColumn<QByteArray>("fuseFile");
    QTest::addColumn<quint8>("lock");
    QTest::addColumn<quint8>("fuses");

    QTest::newRow("ATmega103, mode 3, EESAVE programmed")
        << "ATmega103" << QByteArray("\xF9", 1) << QByteArray("\xD7", 1) << quint8(0xF9) << quint8(0xD7);
    QTest::newRow("AT90S4433 without files: unlocked, factory fuses")
        << "AT90S4433" << QByteArray() << QByteArray() << quint8(0xFF) << quint8(0xDA);
    QTest::newRow("AT90S2313, empty files, no fuses")
        << "AT90S2313" << QByteArray("") << QByteArray("") << quint8(0xFF) << quint8(0xFF);
    QTest::newRow("AT90S8535, every bit programmed: lock bits, FSTRT and SPIEN only")
        << "AT90S8535" << QByteArray("\x00", 1) << QByteArray("\x00", 1) << quint8(0xF9) << quint8(0xDE);
}

void SimTest::lockAndFuseFilesKeepThemBetweenRuns()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, lockFile);
    QFETCH(QByteArray, fuseFile);
    QFETCH(quint8, lock);
    QFETCH(quint8, fuses);
    const ChipFilesDir chips;
    FakeTicks ticks(0, 0);
    if (!lockFile.isNull())
        writeFile(chips.file(name, ".lock"), lockFile);
    if (!fuseFile.isNull())
        writeFile(chips.file(name, ".fuse"), fuseFile);
    // Taken before the chip exists, so the comparison below shows whether the lock write itself
    // saved anything.
    const QByteArray lockFileBefore = readFile(chips.file(name, ".lock"));
    SimChip &chip = *simulatedChip(name);
    QCOMPARE(chip.lockBits(), lock);
    QCOMPARE(chip.fuseBits(), fuses);

    Programmer programmer(name);
    programmer.enterProgrammingMode();
    // Chip Erase clears the lock bits, so mode 2 can be written from an unlocked chip on every
    // row.
    programmer.chipErase();
    ticks.now += LongestBusyMs;
    programmer.writeLockOrFuses(0xFD);
    QCOMPARE(readFile(chips.file(name, ".lock")), lockFileBefore);  // saved when RESET is released
    // Releasing RESET saves both files, the fuse file with the fuses as they stand.
    programmer.resetHigh();
    QCOMPARE(readFile(chips.file(name, ".lock")), QByteArray("\xFD", 1));
    QCOMPARE(readFile(chips.file(name, ".fuse")), QByteArray(1, char(fuses)));

    resetSimulatedChips();
    // The rebuilt chip reads mode 2 back from its lock file.
    QCOMPARE(simulatedChip(name)->lockBits(), quint8(0xFD));
    QCOMPARE(simulatedChip(name)->fuseBits(), fuses);
}

// The write rows have no a, b or i bits, so their x bits go out as ones and each write is exactly
// the byte 2 shown.
void SimTest::lockAndFuseInstructionsAsTheDatasheetsWriteThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("read");  // empty: the chip reads none of it back
    QTest::addColumn<quint8>("lock");
    QTest::addColumn<quint8>("fuses");
    QTest::addColumn<quint8>("answer");

    const QString readLock = QStringLiteral("0101 1000 xxxx xxxx xxxx xxxx oooo oooo");
    const QString readFuses = QStringLiteral("0101 0000 xxxx xxxx xxxx xxxx oooo oooo");
    QTest::newRow("AT90S1200, mode 3") << "AT90S1200"
                                       << "1010 1100 1111 1001 xxxx xxxx xxxx xxxx" << QString() << quint8(0xF9)
                                       << quint8(0xFF) << quint8(0);
    QTest::newRow("AT90S4433, mode 2") << "AT90S4433"
                                       << "1010 1100 1111 1101 xxxx xxxx xxxx xxxx" << readLock << quint8(0xFD)
                                       << quint8(0xDA) << quint8(0xFD);
    // BODLEVEL programmed, BODEN and CKSEL2..0 unprogrammed; read back after the next power-up only.
    QTest::newRow("AT90S2333, fuses") << "AT90S2333"
                                      << "1010 1100 1010 1111 xxxx xxxx xxxx xxxx" << readFuses << quint8(0xFF)
                                      << quint8(0xCF) << quint8(0xDA);
    QTest::newRow("AT90S8535, FSTRT") << "AT90S8535"
                                      << "1010 1100 1011 1110 xxxx xxxx xxxx xxxx" << readLock << quint8(0xFF)
                                      << quint8(0xDE) << quint8(0xDE);
    QTest::newRow("AT90S8535, mode 3") << "AT90S8535"
                                       << "1010 1100 1111 1001 xxxx xxxx xxxx xxxx" << readLock << quint8(0xF9)
                                       << quint8(0xDF) << quint8(0x1F);
    // EESAVE and SUT0 programmed, SUT1 unprogrammed.
    QTest::newRow("ATmega103, fuses") << "ATmega103"
                                      << "1010 1100 1011 0110 xxxx xxxx xxxx xxxx" << readFuses << quint8(0xFF)
                                      << quint8(0xD6) << quint8(0xD6);
    QTest::newRow("ATmega103, mode 3") << "ATmega103"
                                       << "1010 1100 1111 1001 xxxx xxxx xxxx xxxx" << readLock << quint8(0xF9)
                                       << quint8(0xDF) << quint8(0xF9);
}

void SimTest::lockAndFuseInstructionsAsTheDatasheetsWriteThem()
{
    QFETCH(QString, name);
    QFETCH(QString, write);
    QFETCH(QString, read);
    QFETCH(quint8, lock);
    QFETCH(quint8, fuses);
    QFETCH(quint8, answer);
    FakeTicks ticks(0, 0);
    SimChip &chip = *simulatedChip(name);
    Programmer programmer(name);
    programmer.enterProgrammingMode();

    // Address and data are 0 because these rows have no a, b or i bits to take them.
    programmer.transfer(datasheetInstruction(write, 0, 0));
    // Checked before any wait: the new lock and fuse values are stored as soon as the write is
    // sent.
    QCOMPARE(chip.lockBits(), lock);
    QCOMPARE(chip.fuseBits(), fuses);
    // The read is sent only after the lock or fuse write time.
    ticks.now += LockFuseWriteMs;
    if (!read.isEmpty())
        QCOMPARE(programmer.transfer(datasheetInstruction(read, 0, 0)).at(3), answer);
}

// pullAfter is how many more line operations reach the chip before the adapter counts as pulled.
void SimTest::pulledAdapterCutsTheLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pullAfter");
    QTest::newRow("at once, empty socket with MISO high") << "nochip-high" << 0;
    QTest::newRow("after 7 line operations") << "AT90S2313" << 7;
}

void SimTest::pulledAdapterCutsTheLines()
{
    QFETCH(QString, name);
    QFETCH(int, pullAfter);
    SimChip &chip = *simulatedChip(name);
    Programmer programmer(name);
    // The reference stays valid while programmer owns the port.
    Lines &port = *programmer.port;
    programmer.enterProgrammingMode();
    // Pulled after the Programming Enable, so the chip is in programming mode when the adapter
    // goes.
    pullSimulatedAdapter(port, quint64(pullAfter));

    const quint64 linesBefore = chip.counters.lineOperations;
    // Alternating levels, so each operation is a real change; all of them still reach the chip.
    for (int operation = 0; operation < pullAfter; ++operation)
        port.setDtr(operation % 2 == 0);
    QCOMPARE(chip.counters.lineOperations - linesBefore, quint64(pullAfter));
    QCOMPARE(port.lost(), QString());  // gone, but no line operation has found it yet
    QVERIFY(chip.inProgrammingMode());

    // The first operation after the allowance finds the adapter gone; MISO reads low even on the
    // nochip-high row.
    QCOMPARE(port.cts(), false);
    // lost() now reports the EIO message text.
    QCOMPARE(port.lost(), QString::fromLocal8Bit(std::strerror(EIO)));
    QVERIFY(!chip.inProgrammingMode());  // out of the port, the adapter no longer holds RESET low
    port.setBreak(true);
    port.setRts(true);
    // A second pull with a large allowance does not bring the adapter back.
    pullSimulatedAdapter(port, 1000);  // an adapter once out stays out
    port.setDtr(true);
    QCOMPARE(port.cts(), false);
    // None of the operations after the cut reached the chip's counter.
    QCOMPARE(chip.counters.lineOperations - linesBefore, quint64(pullAfter));
    QVERIFY(!chip.inProgrammingMode());

    // Lines that are no simulated port are left as they are.
    UnconnectedLines unconnected;
    // Pulling a port that is not simulated has no effect on it.
    pullSimulatedAdapter(unconnected, 0);
    unconnected.setDtr(true);
    QCOMPARE(unconnected.lost(), QString());
}

// One row per entry of the PagedProtocolChips table.
void SimTest::pagedProtocolChipsReadAndPageAsTheirDatasheets_data()
{
    QTest::addColumn<QString>("name");
    for (const PagedProtocolChip &chip : PagedProtocolChips)
        QTest::newRow(chip.name) << QString::fromLatin1(chip.name);
}

void SimTest::pagedProtocolChipsReadAndPageAsTheirDatasheets()
{
    QFETCH(QString, name);
    // The facts double as the expected values, so a wrong entry in the table or in the simulation
    // shows up here.
    const PagedProtocolChip &facts = pagedProtocolFacts(name);
    FakeTicks ticks(0, 0);
    SimChip chip = pagedProtocolChip(facts);
    Programmer programmer(chip);
    programmer.enterProgrammingMode();

    const std::array<quint8, 3> signature{programmer.signature(0), programmer.signature(1), programmer.signature(2)};
    QCOMPARE(signature, facts.signature);
    QCOMPARE(programmer.readLockBits(), quint8(0xFF));
    // Read Fuse Bits, Fuse High Bits and Extended Fuse Bits; a byte the chip lacks is no instruction.
    const QList<QList<quint8>> fuseReads{{0x50, 0x00}, {0x58, 0x08}, {0x50, 0x08}};
    quint64 missingFuseBytes = 0;
    for (qsizetype which = 0; which < fuseReads.size(); ++which) {
        const quint8 read = programmer.transfer({fuseReads[which][0], fuseReads[which][1], 0x00, 0x00}).at(3);
        const SimChipFuseByte &fuse = facts.fuses[size_t(which)];
        // A mask of 0 marks an absent byte: its read is ignored, so its answer is not compared.
        if (fuse.fuses == 0)
            ++missingFuseBytes;
        else
            QCOMPARE(read, fuse.factory);
    }
    // Every absent fuse byte's read, and nothing else, was ignored.
    QCOMPARE(chip.counters.ignoredInstructions, missingFuseBytes);

    // The page's last word, then a word one page on: it falls on the buffer's first.
    const quint16 pageWords = quint16(facts.pageWords);
    // Page word pageWords − 1 is the buffer's last word; loading at pageWords wraps to buffer word
    // 0.
    programmer.loadWord(quint16(pageWords - 1), 0x1234);
    programmer.loadWord(pageWords, 0x5678);
    // E.g. 64-word pages: 2 * 64 + 1 = 129, page 2 starting at word 128; the +1 is ignored.
    const quint16 pageAddress = quint16(2 * pageWords + 1);  // page 2; the bits within the page are ignored
    programmer.writePage(quint8(pageAddress >> 8), quint8(pageAddress));
    programmer.pollReady();
    // Counted only on chips with the poll; the others ignore it.
    QCOMPARE(chip.counters.readyPolls, quint64(facts.pollReady ? 1 : 0));
    // Waits out the page write, slot 0 of busyMs.
    ticks.now += facts.busyMs[0];
    std::vector<quint16> expected(size_t(facts.flashWords), 0xFFFF);
    // With 64-word pages: word 128 gets 0x5678 (buffer word 0) and word 191 gets 0x1234.
    expected[2 * pageWords] = 0x5678;
    expected[3 * pageWords - 1] = 0x1234;
    QCOMPARE(chip.flash(), expected);
    QCOMPARE(programmer.readWord(quint16(3 * pageWords - 1)), quint16(0x1234));
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

// Replays an exact byte stream against a freshly built ATmega328P, so that busy times, echoes and
// answers are all checked in order.
void SimTest::pagedProtocolSessionByteByByte()
{
    // The ATmega328P as its instruction set table writes each instruction
    // in hexadecimal. Each byte comes back during the next one, except that
    // byte 4 of a read carries the answer.
    struct Exchange {
        // Added to the fake ticks before the exchange is sent, so time accumulates through the
        // session.
        quint32 waitMs;  // before it is sent
        QList<quint8> sent;
        QList<quint8> received;
    };
    const QList<Exchange> session{
        // Programming Enable: nothing comes back but the 0x53.
        {0, {0xAC, 0x53, 0x00, 0x00}, {0x00, 0x00, 0x53, 0x00}},
        // Load Program Memory Page, low byte first, into word 0x1F of the buffer.
        {0, {0x40, 0x00, 0x1F, 0x34}, {0x00, 0x40, 0x00, 0x1F}},
        {0, {0x48, 0x00, 0x1F, 0x12}, {0x34, 0x48, 0x00, 0x1F}},
        // Write Program Memory Page: the page of words 0x01C0-0x01FF; busy for t_WD_FLASH.
        {0, {0x4C, 0x01, 0xC0, 0x00}, {0x12, 0x4C, 0x01, 0xC0}},
        {0, {0xF0, 0x00, 0x00, 0x00}, {0x00, 0xF0, 0x00, 0x01}},
        {4, {0xF0, 0x00, 0x00, 0x00}, {0x00, 0xF0, 0x00, 0x01}},
        {1, {0xF0, 0x00, 0x00, 0x00}, {0x00, 0xF0, 0x00, 0x00}},
        // Read Program Memory, high then low byte of word 0x01DF.
        {0, {0x28, 0x01, 0xDF, 0x00}, {0x00, 0x28, 0x01, 0x12}},
        {0, {0x20, 0x01, 0xDF, 0x00}, {0x00, 0x20, 0x01, 0x34}},
        // Read Fuse High bits as shipped, then Write Fuse High bits with EESAVE programmed.
        {0, {0x58, 0x08, 0x00, 0x00}, {0x00, 0x58, 0x08, 0xD9}},
        {0, {0xAC, 0xA8, 0x00, 0xD1}, {0x00, 0xAC, 0xA8, 0x00}},
        {5, {0x58, 0x08, 0x00, 0x00}, {0xD1, 0x58, 0x08, 0xD1}},
        // Load EEPROM Memory Page at offset 1, Write EEPROM Memory Page at address 8, read it back.
        {0, {0xC1, 0x00, 0x01, 0xAB}, {0x00, 0xC1, 0x00, 0x01}},
        {0, {0xC2, 0x00, 0x08, 0x00}, {0xAB, 0xC2, 0x00, 0x08}},
        {0, {0xF0, 0x00, 0x00, 0x00}, {0x00, 0xF0, 0x00, 0x01}},
        {4, {0xA0, 0x00, 0x09, 0x00}, {0x00, 0xA0, 0x00, 0xAB}},
        {0, {0xA0, 0x00, 0x08, 0x00}, {0x00, 0xA0, 0x00, 0xFF}},
        // Write Lock bits: mode 3 with the boot lock bits untouched; Read Lock bits.
        {0, {0xAC, 0xE0, 0x00, 0xFC}, {0x00, 0xAC, 0xE0, 0x00}},
        {5, {0x58, 0x00, 0x00, 0x00}, {0xFC, 0x58, 0x00, 0xFC}},
        // Read Signature Byte 1 and Read Calibration Byte, both open in mode 3.
        {0, {0x30, 0x00, 0x01, 0x00}, {0x00, 0x30, 0x00, 0x95}},
        {0, {0x38, 0x00, 0x00, 0x00}, {0x00, 0x38, 0x00, 0x9C}},
    };
    // Starts at 0 and only moves by each exchange's waitMs.
    FakeTicks ticks(0, 0);
    // ATmega328P busy times from the table: 5 ms for page and lock/fuse writes, 4 ms for EEPROM.
    SimChip chip = pagedProtocolChip(pagedProtocolFacts(QStringLiteral("ATmega328P")));
    Programmer programmer(chip);
    // Only RESET low here; the session's first exchange is the Programming Enable.
    programmer.resetLow();
    for (const Exchange &exchange : session) {
        ticks.now += exchange.waitMs;
        // All four received bytes are compared, the first one included.
        QCOMPARE(programmer.transfer(exchange.sent), exchange.received);
    }
    // Word 0x01DF is buffer word 0x1F of the page at 0x01C0.
    QCOMPARE(chip.flash().at(0x01DF), quint16(0x1234));
    // No instruction of the session was refused, the reads in mode 3 included.
    QCOMPARE(chip.counters.ignoredInstructions, quint64(0));
}

// Each failed attempt followed by an SCK pulse brings the chip one bit closer, so a chip n bits
// behind lines up at attempt n + 1.
void SimTest::sckPulsesLineUpAChipOutOfStep_data()
{
    QTest::addColumn<int>("behind");
    QTest::addColumn<QList<int>>("resetPulseAfter");  // the attempts followed by a RESET pulse, not an SCK pulse
    QTest::addColumn<int>("linedUpAt");               // the attempt that gets 0x53 back; 0: none of 32

    // Attempts 1 to 32, so a RESET pulse follows every failed attempt.
    QList<int> everyAttempt(32);
    std::iota(everyAttempt.begin(), everyAttempt.end(), 1);
    QTest::newRow("in step") << 0 << QList<int>() << 1;
    QTest::newRow("5 bits behind") << 5 << QList<int>() << 6;
    // 8 bits behind still needs 8 pulses: a whole-byte shift lines up the byte boundaries but not
    // the instruction's bytes.
    QTest::newRow("a byte behind: the bytes line up, the instruction does not") << 8 << QList<int>() << 9;
    QTest::newRow("31 bits behind: the last of 32 attempts") << 31 << QList<int>() << 32;
    // 5 behind: pulses after attempts 1 and 2, the RESET pulse after 3 brings it back to 5, and
    // pulses after 4 to 8 line it up at 9.
    QTest::newRow("a RESET pulse starts the count again") << 5 << QList<int>{3} << 9;
    QTest::newRow("RESET pulses alone never line it up") << 5 << everyAttempt << 0;
}

void SimTest::sckPulsesLineUpAChipOutOfStep()
{
    QFETCH(int, behind);
    QFETCH(QList<int>, resetPulseAfter);
    QFETCH(int, linedUpAt);
    // The chip starts behind bits behind; the Programmer has no way to know this except through
    // the answers.
    SimChip chip = pagedProtocolChip(pagedProtocolFacts(QStringLiteral("ATmega328P")), behind);
    Programmer programmer(chip);
    programmer.resetLow();

    // The datasheets' algorithm: no 0x53 back, a positive SCK pulse and
    // Programming Enable again, up to 32 times.
    int linedUp = 0;
    QList<quint8> answeredOutOfStep;
    // Stops at the first 0x53 or after 32 attempts, the limit in the comment above.
    for (int attempt = 1; attempt <= 32 && linedUp == 0; ++attempt) {
        const QList<quint8> answer = programmer.transfer({0xAC, 0x53, 0x00, 0x00});
        // 0x53 comes back in byte 3 only when the instruction was taken in step.
        if (answer.at(2) == 0x53) {
            linedUp = attempt;
            break;
        }
        // All four answer bytes are appended, for the check that none of them carried an echo.
        answeredOutOfStep << answer;
        // An attempt that did not line up leaves the chip out of programming mode.
        QVERIFY(!chip.inProgrammingMode());
        if (resetPulseAfter.contains(attempt))
            programmer.resetPulse();
        else
            programmer.sckPulse();
    }
    QCOMPARE(linedUp, linedUpAt);
    QCOMPARE(answeredOutOfStep, QList<quint8>(answeredOutOfStep.size(), 0x00));  // no echo out of step
    // Exactly one Programming Enable is counted when the chip lines up, none otherwise.
    QCOMPARE(chip.counters.programmingEnables, quint64(linedUp > 0 ? 1 : 0));
    QCOMPARE(chip.inProgrammingMode(), linedUp > 0);
    // Once lined up, instructions are taken in step: byte 1 of the ATmega328P's signature.
    // Otherwise MISO answers 0x00.
    QCOMPARE(programmer.signature(1), quint8(linedUp > 0 ? 0x95 : 0x00));  // in step from now on
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

// Each row's last instruction keeps the chip busy for its own time, found through the ready poll.
void SimTest::readyPollDuringEachBusyTime_data()
{
    QTest::addColumn<QList<quint8>>("instructions");  // the last one keeps the chip busy
    QTest::addColumn<int>("busyMs");

    using Bytes = QList<quint8>;
    QTest::newRow("flash page write") << Bytes{0x40, 0x00, 0x00, 0x34, 0x4C, 0x00, 0x00, 0x00} << 3;
    QTest::newRow("EEPROM byte write") << Bytes{0xC0, 0x00, 0x05, 0x5A} << 7;
    // Loads byte 1 of the EEPROM page, then writes the page, taking the EEPROM time.
    QTest::newRow("EEPROM page write") << Bytes{0xC1, 0x00, 0x01, 0x5A, 0xC2, 0x00, 0x04, 0x00} << 7;
    QTest::newRow("chip erase") << Bytes{0xAC, 0x80, 0x00, 0x00} << 11;
    // Lock writes share busyMs slot 3 with fuse writes, hence 13 for both rows.
    QTest::newRow("lock write, boot lock bits only") << Bytes{0xAC, 0xE0, 0x00, 0xEF} << 13;
    QTest::newRow("fuse write") << Bytes{0xAC, 0xA0, 0x00, 0xE2} << 13;
}

void SimTest::readyPollDuringEachBusyTime()
{
    QFETCH(QList<quint8>, instructions);
    QFETCH(int, busyMs);
    // Times of their own for each kind, to tell them apart.
    PagedProtocolChip facts = pagedProtocolFacts(QStringLiteral("ATmega328P"));
    facts.busyMs = {3, 7, 11, 13};
    // 8 ms before the wrap, so even the 13 ms time ends after it.
    FakeTicks ticks(0xFFFFFFF8, 0);  // the busy time runs across the counter's wrap
    SimChip chip = pagedProtocolChip(facts);
    Programmer programmer(chip);
    programmer.enterProgrammingMode();
    // A free chip answers 0x00 in byte 4.
    QCOMPARE(programmer.pollReady(), quint8(0x00));

    programmer.transfer(instructions);
    QCOMPARE(programmer.pollReady(), quint8(0x01));
    ticks.now += quint32(busyMs - 1);
    QCOMPARE(programmer.pollReady(), quint8(0x01));
    // Busy: the signature read is ignored and byte 3, the index 0x01, comes back.
    QCOMPARE(programmer.signature(1), quint8(0x01));  // ignored: byte 3 comes back
    QCOMPARE(chip.counters.ignoredInstructions, quint64(1));

    ticks.now += 1;
    // Exactly busyMs after the instruction, the chip is free.
    QCOMPARE(programmer.pollReady(), quint8(0x00));
    QCOMPARE(programmer.signature(1), quint8(0x95));
    // Four polls answered: before the instruction, right after it, one ms short, and now.
    QCOMPARE(chip.counters.readyPolls, quint64(4));
}

void SimTest::eepromPagesWriteOnlyTheLoadedBytes_data()
{
    // The ATmega8 and ATmega16 have no EEPROM pages, so the same instructions must be ignored on
    // them.
    addPagedProtocolChipRows({"ATmega328P", "ATmega644P", "ATtiny13", "ATtiny2313", "ATmega8", "ATmega16"});
}

void SimTest::eepromPagesWriteOnlyTheLoadedBytes()
{
    QFETCH(QString, name);
    const PagedProtocolChip &facts = pagedProtocolFacts(name);
    const int pageBytes = facts.eepromPageBytes;
    FakeTicks ticks(0, 0);
    SimChip chip = pagedProtocolChip(facts);
    // All 0x42, so the test shows that bytes not loaded are kept and not erased by the page write.
    std::fill(chip.eeprom().begin(), chip.eeprom().end(), quint8(0x42));
    Programmer programmer(chip);
    programmer.enterProgrammingMode();

    // Page 3, loaded at its first and last byte; each byte is set, not ANDed.
    const int pageStart = 3 * std::max(pageBytes, 4);
    const quint8 last = quint8(std::max(pageBytes, 4) - 1);
    // Loads take only the offset within the page: 0 here, last below.
    programmer.transfer({0xC1, 0x00, 0x00, 0x81});
    programmer.transfer({0xC1, 0x00, last, 0x3C});
    // pageStart + 1 still selects page 3; the offset bits are ignored.
    programmer.transfer({0xC2, 0x00, quint8(pageStart + 1), 0x00});  // the bits within the page are ignored
    ticks.now += LongestBusyMs;
    std::vector<quint8> expected(size_t(facts.eepromBytes), 0x42);
    if (pageBytes > 0) {
        expected[size_t(pageStart)] = 0x81;
        expected[size_t(pageStart + last)] = 0x3C;
    }
    QCOMPARE(chip.eeprom(), expected);
    // On chips without EEPROM pages, the two loads and the page write are all ignored.
    QCOMPARE(chip.counters.ignoredInstructions, quint64(pageBytes > 0 ? 0 : 3));

    // The page write emptied the buffer, and so does a RESET edge.
    programmer.transfer({0xC2, 0x00, 0x00, 0x00});
    ticks.now += LongestBusyMs;
    programmer.transfer({0xC1, 0x00, 0x01, 0x00});
    // A byte loaded at offset 1 and then a RESET edge: the buffer is empty again.
    programmer.resetHigh();
    programmer.enterProgrammingMode();
    programmer.transfer({0xC2, 0x00, 0x00, 0x00});
    QCOMPARE(chip.eeprom(), expected);
    // Three page writes counted, including the two that wrote nothing.
    QCOMPARE(chip.counters.eepromPageWrites, quint64(pageBytes > 0 ? 3 : 0));
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

// Columns give the lock byte written, what Read Lock bits returns, the result of a later write of
// 0x00, and what the mode lets through.
void SimTest::pagedProtocolLockModes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint8>("lock");           // byte 4 of Write Lock bits
    QTest::addColumn<quint8>("lockRead");       // Read Lock bits after it
    QTest::addColumn<quint8>("allProgrammed");  // after writing 0x00 next
    QTest::addColumn<bool>("writable");         // flash, EEPROM and fuses
    QTest::addColumn<bool>("readable");         // flash and EEPROM

    QTest::newRow("ATmega328P, boot lock bits alone: mode 1")
        << "ATmega328P" << quint8(0xC3) << quint8(0xC3) << quint8(0xC0) << true << true;
    QTest::newRow("ATmega328P, mode 2") << "ATmega328P" << quint8(0xFE) << quint8(0xFE) << quint8(0xC0) << false
                                        << true;
    QTest::newRow("ATmega328P, mode 3: the lock bits are locked too")
        << "ATmega328P" << quint8(0xFC) << quint8(0xFC) << quint8(0xFC) << false << false;
    QTest::newRow("ATtiny85, mode 2: no boot lock bits, they read 1")
        << "ATtiny85" << quint8(0xC2) << quint8(0xFE) << quint8(0xFC) << false << true;
    QTest::newRow("ATtiny85, mode 3") << "ATtiny85" << quint8(0x00) << quint8(0xFC) << quint8(0xFC) << false << false;
}

void SimTest::pagedProtocolLockModes()
{
    QFETCH(QString, name);
    QFETCH(quint8, lock);
    QFETCH(quint8, lockRead);
    QFETCH(quint8, allProgrammed);
    QFETCH(bool, writable);
    QFETCH(bool, readable);
    const PagedProtocolChip &facts = pagedProtocolFacts(name);
    FakeTicks ticks(0, 0);
    SimChip chip = pagedProtocolChip(facts);
    chip.flash()[0] = 0x1234;
    chip.eeprom()[1] = 0x42;
    Programmer programmer(chip);
    programmer.enterProgrammingMode();
    // Every instruction is followed by the longest busy time, so the next is never ignored for
    // being busy.
    const auto send = [&](const QList<quint8> &instruction) {
        programmer.transfer(instruction);
        ticks.now += LongestBusyMs;
    };

    send({0xAC, 0xE0, 0x00, lock});
    QCOMPARE(programmer.readLockBits(), lockRead);
    // The chip stores the masked value, the same as the read returns.
    QCOMPARE(chip.lockBits(), lockRead);
    programmer.loadWord(2, 0x5678);
    send({0x4C, 0x00, 0x00, 0x00});
    send({0xC0, 0x00, 0x03, 0x5A});
    // A low fuse write of 0xE2; both chips ship with 0x62, so a locked chip still reads 0x62.
    send({0xAC, 0xA0, 0x00, 0xE2});
    QCOMPARE(chip.flash().at(2), writable ? quint16(0x5678) : quint16(0xFFFF));
    QCOMPARE(chip.eeprom().at(3), writable ? quint8(0x5A) : quint8(0xFF));
    QCOMPARE(chip.fuseByte(SimChipPagedProtocol::Low), writable ? quint8(0xE2) : quint8(0x62));
    QCOMPARE(programmer.readWord(0), readable ? quint16(0x1234) : quint16(0xFFFF));
    QCOMPARE(programmer.readEeprom(1), readable ? quint8(0x42) : quint8(0xFF));
    // What identifies the chip stays readable in every mode.
    const std::array<quint8, 3> signature{programmer.signature(0), programmer.signature(1), programmer.signature(2)};
    QCOMPARE(signature, facts.signature);
    // The first calibration byte is readable in every lock mode too.
    QCOMPARE(programmer.transfer({0x38, 0x00, 0x00, 0x00}).at(3), Calibration[0]);

    // All bits programmed; mode 3 stops even this write, keeping 0xFC.
    send({0xAC, 0xE0, 0x00, 0x00});
    QCOMPARE(programmer.readLockBits(), allProgrammed);

    // Chip Erase unlocks and keeps the fuses.
    send({0xAC, 0x80, 0x00, 0x00});
    QCOMPARE(programmer.readLockBits(), quint8(0xFF));
    // Chip Erase leaves the fuses: 0xE2 where the write was allowed, the factory 0x62 where it was
    // not.
    QCOMPARE(programmer.transfer({0x50, 0x00, 0x00, 0x00}).at(3), writable ? quint8(0xE2) : quint8(0x62));
    QCOMPARE(programmer.readWord(0), quint16(0xFFFF));
    QCOMPARE(programmer.misoChangedWhileHigh, 0);
}

// Each row names a fuse byte, its datasheet write and read rows, and what reads back after writing
// all ones and all zeros.
void SimTest::spienNeverChangesSerially_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("which");  // SimChipPagedProtocol::FuseByte
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("read");
    QTest::addColumn<quint8>("afterOnes");   // read after writing 0xFF
    QTest::addColumn<quint8>("afterZeros");  // read after writing 0x00

    const QString writeLow = QStringLiteral("1010 1100 1010 0000 xxxx xxxx iiii iiii");
    const QString readLow = QStringLiteral("0101 0000 0000 0000 xxxx xxxx oooo oooo");
    const QString writeHigh = QStringLiteral("1010 1100 1010 1000 xxxx xxxx iiii iiii");
    const QString readHigh = QStringLiteral("0101 1000 0000 1000 xxxx xxxx oooo oooo");
    const QString writeExtended = QStringLiteral("1010 1100 1010 0100 xxxx xxxx iiii iiii");
    const QString readExtended = QStringLiteral("0101 0000 0000 1000 xxxx xxxx oooo oooo");
    QTest::newRow("ATmega328P high: SPIEN at bit 5")
        << "ATmega328P" << int(SimChipPagedProtocol::High) << writeHigh << readHigh << quint8(0xDF) << quint8(0x00);
    QTest::newRow("ATmega8 high") << "ATmega8" << int(SimChipPagedProtocol::High) << writeHigh << readHigh
                                  << quint8(0xDF) << quint8(0x00);
    QTest::newRow("ATtiny13 low: SPIEN at bit 7")
        << "ATtiny13" << int(SimChipPagedProtocol::Low) << writeLow << readLow << quint8(0x7F) << quint8(0x00);
    QTest::newRow("ATtiny13 high: bits 7-5 are no fuses")
        << "ATtiny13" << int(SimChipPagedProtocol::High) << writeHigh << readHigh << quint8(0xFF) << quint8(0xE0);
    QTest::newRow("ATmega328P extended: BODLEVEL2-0 alone")
        << "ATmega328P" << int(SimChipPagedProtocol::Extended) << writeExtended << readExtended << quint8(0xFF)
        << quint8(0xF8);
    QTest::newRow("ATtiny2313 extended: SELFPRGEN alone")
        << "ATtiny2313" << int(SimChipPagedProtocol::Extended) << writeExtended << readExtended << quint8(0xFF)
        << quint8(0xFE);
}

void SimTest::spienNeverChangesSerially()
{
    QFETCH(QString, name);
    QFETCH(int, which);
    QFETCH(QString, write);
    QFETCH(QString, read);
    QFETCH(quint8, afterOnes);
    QFETCH(quint8, afterZeros);
    // The int column is cast back to the fuse-byte enum.
    const auto fuse = SimChipPagedProtocol::FuseByte(which);
    FakeTicks ticks(0, 0);
    SimChip chip = pagedProtocolChip(pagedProtocolFacts(name));
    Programmer programmer(chip);
    programmer.enterProgrammingMode();
    // Writes through datasheetInstruction, so the i bits carry the value, waits out the write,
    // then returns the read answer.
    const auto writeAndRead = [&](quint8 value) {
        programmer.transfer(datasheetInstruction(write, 0, value));
        ticks.now += LongestBusyMs;
        return programmer.transfer(datasheetInstruction(read, 0, 0)).at(3);
    };

    QCOMPARE(writeAndRead(0xFF), afterOnes);
    QCOMPARE(writeAndRead(0x00), afterZeros);
    // Back to ones after zeros: SPIEN is still programmed while the other bits followed each
    // write.
    QCOMPARE(writeAndRead(0xFF), afterOnes);
    // All three writes are counted, even though SPIEN ignored them.
    QCOMPARE(chip.counters.fuseWrites, quint64(3));
    // Nor does a power-up with other fuses change it.
    chip.setFuseByte(fuse, 0xFF);
    QCOMPARE(chip.fuseByte(fuse), afterOnes);
}

// EESAVE sits at a different bit and byte on each chip; its mask in the facts table must pick it.
void SimTest::eesaveKeepsTheEepromThroughChipErase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<quint8>>("fuseWrite");  // empty: the fuses as shipped
    QTest::addColumn<bool>("kept");

    using Bytes = QList<quint8>;
    QTest::newRow("ATmega328P as shipped") << "ATmega328P" << Bytes() << false;
    QTest::newRow("ATmega328P, EESAVE just programmed: at once")
        << "ATmega328P" << Bytes{0xAC, 0xA8, 0x00, 0xD1} << true;
    QTest::newRow("ATtiny13: EESAVE at bit 6 of the low byte") << "ATtiny13" << Bytes{0xAC, 0xA0, 0x00, 0x2A} << true;
    QTest::newRow("ATtiny2313: EESAVE at bit 6 of the high byte")
        << "ATtiny2313" << Bytes{0xAC, 0xA8, 0x00, 0x9F} << true;
    QTest::newRow("ATtiny2313: bit 3 of the high byte is BODLEVEL2")
        << "ATtiny2313" << Bytes{0xAC, 0xA8, 0x00, 0xD7} << false;
}

void SimTest::eesaveKeepsTheEepromThroughChipErase()
{
    QFETCH(QString, name);
    QFETCH(QList<quint8>, fuseWrite);
    QFETCH(bool, kept);
    FakeTicks ticks(0, 0);
    SimChip chip = pagedProtocolChip(pagedProtocolFacts(name));
    chip.flash()[0] = 0x1234;
    std::fill(chip.eeprom().begin(), chip.eeprom().end(), quint8(0x42));
    Programmer programmer(chip);
    programmer.enterProgrammingMode();
    // An empty row means the shipped fuses.
    if (!fuseWrite.isEmpty()) {
        programmer.transfer(fuseWrite);
        // The fuse write takes effect at once, not at the next power-up, once its busy time
        // passes.
        ticks.now += LongestBusyMs;
    }
    // Recorded after any fuse write, so only Chip Erase could change them.
    const std::array<quint8, 3> fuses{chip.fuseByte(SimChipPagedProtocol::Low),
                                      chip.fuseByte(SimChipPagedProtocol::High),
                                      chip.fuseByte(SimChipPagedProtocol::Extended)};

    programmer.chipErase();
    ticks.now += LongestBusyMs;
    QCOMPARE(programmer.readWord(0), quint16(0xFFFF));
    // 0x42 survives only where EESAVE was programmed.
    QCOMPARE(programmer.readEeprom(0x0003), kept ? quint8(0x42) : quint8(0xFF));
    const std::array<quint8, 3> fusesAfter{chip.fuseByte(SimChipPagedProtocol::Low),
                                           chip.fuseByte(SimChipPagedProtocol::High),
                                           chip.fuseByte(SimChipPagedProtocol::Extended)};
    // Chip Erase does not change any fuse byte.
    QCOMPARE(fusesAfter, fuses);
}

// The b bits address the calibration bytes; rows without them have a single byte at address 0.
void SimTest::calibrationBytesAsTheDatasheetsAddressThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("bytes");

    // The ATmega8's four are for 1, 2, 4 and 8 MHz; the ATtiny13's two for 9.6 and 4.8 MHz.
    QTest::newRow("ATmega8") << "ATmega8"
                             << "0011 1000 00xx xxxx 0000 00bb oooo oooo" << 4;
    QTest::newRow("ATmega32") << "ATmega32"
                              << "0011 1000 xxxx xxxx 0000 00bb oooo oooo" << 4;
    QTest::newRow("ATtiny13") << "ATtiny13"
                              << "0011 1000 000x xxxx 0000 000b oooo oooo" << 2;
    QTest::newRow("ATmega328P") << "ATmega328P"
                                << "0011 1000 000x xxxx 0000 0000 oooo oooo" << 1;
}

void SimTest::calibrationBytesAsTheDatasheetsAddressThem()
{
    QFETCH(QString, name);
    QFETCH(QString, row);
    QFETCH(int, bytes);
    FakeTicks ticks(0, 0);
    SimChip chip = pagedProtocolChip(pagedProtocolFacts(name));
    Programmer programmer(chip);
    programmer.enterProgrammingMode();

    QList<quint8> read;
    // Each address gets its own instruction, built so its x bits go out as ones.
    for (int address = 0; address < bytes; ++address)
        read << programmer.transfer(datasheetInstruction(row, quint16(address), 0)).at(3);
    // The first bytes of Calibration, in address order.
    QCOMPARE(read, QList<quint8>(Calibration.begin(), Calibration.begin() + bytes));
    // None of the reads was ignored, so the x bits did not matter.
    QCOMPARE(chip.counters.ignoredInstructions, quint64(0));
}

// Runs every private slot of SimTest with the standard Qt Test main function.
QTEST_MAIN(SimTest)
#include "test_sim.moc"
