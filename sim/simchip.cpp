#include "sim/simchip.h"

#include "core/delay.h"

#include <algorithm>

SimChip::SimChip(std::array<quint8, 3> signature, int flashWords, Miso miso, SimChipProgramming programming,
                 SimChipEeprom eeprom)
    : signature_(signature), flash_(size_t(flashWords), 0xFFFF), misoMode_(miso), flashProgramming_(programming),
      pageBuffer_(size_t(programming.pageWords), 0xFFFF), eepromModel_(eeprom), eeprom_(size_t(eeprom.bytes), 0xFF)
{
    // Addresses wrap by masking, so the flash, the pages and the EEPROM must be powers of two.
    Q_ASSERT((flashWords & (flashWords - 1)) == 0);
    Q_ASSERT((programming.pageWords & (programming.pageWords - 1)) == 0 && programming.pageWords <= flashWords);
    Q_ASSERT((eeprom.bytes & (eeprom.bytes - 1)) == 0);
}

void SimChip::clockRising()
{
    inByte_ = quint8((inByte_ << 1) | (mosi_ ? 1 : 0));
    if (++bitsIn_ == 8) {
        bitsIn_ = 0;
        byteReceived(inByte_);
    }
}

void SimChip::setReset(bool high)
{
    ++counters.lineOperations;
    if (high == reset_)
        return;
    reset_ = high;
    leaveProgrammingUnit();
}

void SimChip::releaseLines()
{
    reset_ = true;
    sck_ = false;
    mosi_ = false;
    leaveProgrammingUnit();
}

void SimChip::leaveProgrammingUnit()
{
    // Each edge of RESET starts the unit afresh: byte framing begins with
    // the next SCK pulse and Programming Enable is needed again.
    programming_ = false;
    inByte_ = 0;
    bitsIn_ = 0;
    outByte_ = 0;
    misoLevel_ = false;
    byteIndex_ = 0;
    std::fill(pageBuffer_.begin(), pageBuffer_.end(), quint16(0xFFFF));
}

SimChip::Instruction SimChip::decode(const std::array<quint8, 4> &bytes, bool paged)
{
    if (bytes[0] == 0xAC && bytes[1] == 0x53)
        return Instruction::ProgrammingEnable;
    if (bytes[0] == 0xAC && (bytes[1] & 0xE0) == 0x80)
        return Instruction::ChipErase;
    if (bytes[0] == 0x30)
        return Instruction::ReadSignature;
    // Bit 3 of the first byte selects the high byte of the word.
    if ((bytes[0] & 0xF7) == 0x20)
        return Instruction::ReadFlash;
    if ((bytes[0] & 0xF7) == 0x40)
        return Instruction::WriteFlash;
    if (paged && bytes[0] == 0x4C)
        return Instruction::WriteFlashPage;
    if (bytes[0] == 0xA0)
        return Instruction::ReadEeprom;
    if (bytes[0] == 0xC0)
        return Instruction::WriteEeprom;
    return Instruction::Unknown;
}

bool SimChip::carriesOut()
{
    if (programming_ && !busy())
        return true;
    ++counters.ignoredInstructions;
    return false;
}

void SimChip::byteReceived(quint8 byte)
{
    instruction_[size_t(byteIndex_)] = byte;
    ++byteIndex_;
    outByte_ = byte;  // shifted out during the next byte
    if (byteIndex_ < 3)
        return;
    const Instruction instruction = decode(instruction_, !pageBuffer_.empty());
    const quint16 address = quint16((instruction_[1] << 8) | instruction_[2]);
    const bool high = (instruction_[0] & 0x08) != 0;

    // A read answers during byte 4, so it is carried out once byte 3 is in.
    if (byteIndex_ == 3) {
        if (instruction == Instruction::ReadSignature && carriesOut()) {
            ++counters.signatureReads;
            const int index = instruction_[2] & 0x03;
            outByte_ = index < 3 ? signature_[size_t(index)] : 0xFF;
        } else if (instruction == Instruction::ReadFlash && carriesOut()) {
            ++counters.flashReads;
            outByte_ = readByte(address, high);
        } else if (instruction == Instruction::ReadEeprom) {
            const std::optional<quint8> polled = eepromPolling(address);
            if (polled || carriesOut()) {
                ++counters.eepromReads;
                outByte_ = polled ? *polled : readEeprom(address);
            }
        }
        return;
    }
    byteIndex_ = 0;
    switch (instruction) {
    case Instruction::ProgrammingEnable:
        ++counters.programmingEnables;
        programming_ = true;
        break;
    case Instruction::ChipErase:
        if (carriesOut()) {
            ++counters.chipErases;
            std::fill(flash_.begin(), flash_.end(), quint16(0xFFFF));
            if (!(eepromModel_.eesaveFuse && eesave_))
                std::fill(eeprom_.begin(), eeprom_.end(), quint8(0xFF));
            startBusy(flashProgramming_.eraseBusyMs);
        }
        break;
    case Instruction::WriteFlash:
        if (carriesOut()) {
            ++counters.flashWrites;
            if (pageBuffer_.empty())
                writeByte(address, high, byte);
            else
                loadByte(address, high, byte);
        }
        break;
    case Instruction::WriteFlashPage:
        if (carriesOut()) {
            ++counters.pageWrites;
            writePage(address);
        }
        break;
    case Instruction::WriteEeprom:
        if (carriesOut()) {
            ++counters.eepromWrites;
            writeEeprom(address, byte);
        }
        break;
    case Instruction::ReadSignature:
    case Instruction::ReadFlash:
    case Instruction::ReadEeprom:
        break;  // answered during byte 4
    case Instruction::Unknown:
        ++counters.ignoredInstructions;
        break;
    }
}

quint8 SimChip::readByte(quint16 address, bool high) const
{
    if (flash_.empty())
        return 0xFF;
    const quint16 word = flash_[address & (flash_.size() - 1)];
    return quint8(high ? word >> 8 : word);
}

void SimChip::writeByte(quint16 address, bool high, quint8 value)
{
    if (!flash_.empty()) {
        quint16 &word = flash_[address & (flash_.size() - 1)];
        const quint16 mask = high ? quint16((value << 8) | 0x00FF) : quint16(0xFF00 | value);
        word &= mask;
    }
    startBusy(writeBusyMs_);
}

void SimChip::loadByte(quint16 address, bool high, quint8 value)
{
    quint16 &word = pageBuffer_[address & (pageBuffer_.size() - 1)];
    word = high ? quint16((value << 8) | (word & 0x00FF)) : quint16((word & 0xFF00) | value);
}

void SimChip::writePage(quint16 address)
{
    const size_t pageStart = address & (flash_.size() - 1) & ~(pageBuffer_.size() - 1);
    for (size_t offset = 0; offset < pageBuffer_.size(); ++offset)
        flash_[pageStart + offset] &= pageBuffer_[offset];
    std::fill(pageBuffer_.begin(), pageBuffer_.end(), quint16(0xFFFF));
    startBusy(flashProgramming_.pageWriteBusyMs);
}

quint8 SimChip::readEeprom(quint16 address) const
{
    return eeprom_.empty() ? 0xFF : eeprom_[eepromLocation(address)];
}

// While a byte is being written, a read of its location is carried out
// even though the chip is busy: it answers P1 during the erase, the first
// half of the write time, and P2 during the second.
std::optional<quint8> SimChip::eepromPolling(quint16 address) const
{
    if (!programming_ || busyMs_ == 0 || eepromWritten_ != eepromLocation(address))
        return std::nullopt;
    const quint32 elapsed = quint32(tickCount() - busyStart_);
    if (elapsed >= busyMs_)
        return std::nullopt;  // written: the byte reads as it is
    return 2 * quint64(elapsed) < busyMs_ ? eepromModel_.pollErasing : eepromModel_.pollWriting;
}

void SimChip::writeEeprom(quint16 address, quint8 value)
{
    if (eeprom_.empty())
        return;
    // The location is erased before it is written: no AND as in the flash.
    const size_t location = eepromLocation(address);
    eeprom_[location] = value;
    startBusy(eepromModel_.writeBusyMs, location);
}

void SimChip::startBusy(quint32 ms, std::optional<size_t> eepromWritten)
{
    if (ms == 0)
        return;
    busyMs_ = ms;
    busyStart_ = tickCount();
    eepromWritten_ = eepromWritten;
}

bool SimChip::busy()
{
    if (busyMs_ == 0)
        return false;
    if (quint32(tickCount() - busyStart_) < busyMs_)
        return true;
    busyMs_ = 0;  // over: no more readings of the tick counter until the next busy time
    return false;
}
