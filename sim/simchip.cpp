#include "sim/simchip.h"

#include "core/delay.h"

#include <algorithm>

SimChip::SimChip(std::array<quint8, 3> signature, int flashWords, Miso miso, SimChipProgramming programming,
                 SimChipEeprom eeprom, SimChipFuses fuses)
    : signature_(signature), flash_(size_t(flashWords), 0xFFFF), misoMode_(miso), flashProgramming_(programming),
      pageBuffer_(size_t(programming.pageWords), 0xFFFF), eepromModel_(eeprom), eeprom_(size_t(eeprom.bytes), 0xFF),
      fuseModel_(fuses), fuses_(fuses.factoryFuses), fusesInEffect_(fuses.factoryFuses)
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

SimChip::Instruction SimChip::decode(const std::array<quint8, 4> &bytes) const
{
    if (bytes[0] == 0xAC) {
        if (bytes[1] == 0x53)
            return Instruction::ProgrammingEnable;
        switch (bytes[1] & 0xE0) {
        case 0x80:
            return Instruction::ChipErase;
        case 0xE0:
            return Instruction::WriteLockBits;
        case 0xA0:
            if (fuseModel_.writableFuses != 0 && (bytes[1] & fuseModel_.fuseWriteMask) == fuseModel_.fuseWriteMatch)
                return Instruction::WriteFuseBits;
            break;
        }
        return Instruction::Unknown;
    }
    if (bytes[0] == 0x58 && fuseModel_.lockRead != SimChipFuses::LockRead::None)
        return Instruction::ReadLockBits;
    if (bytes[0] == 0x50 && fuseModel_.fuseRead)
        return Instruction::ReadFuseBits;
    if (bytes[0] == 0x30)
        return Instruction::ReadSignature;
    // Bit 3 of the first byte selects the high byte of the word.
    if ((bytes[0] & 0xF7) == 0x20)
        return Instruction::ReadFlash;
    if ((bytes[0] & 0xF7) == 0x40)
        return Instruction::WriteFlash;
    if (!pageBuffer_.empty() && bytes[0] == 0x4C)
        return Instruction::WriteFlashPage;
    if (bytes[0] == 0xA0)
        return Instruction::ReadEeprom;
    if (bytes[0] == 0xC0)
        return Instruction::WriteEeprom;
    return Instruction::Unknown;
}

bool SimChip::carriesOut(bool write)
{
    if (programming_ && !busy() && !(write && writesLocked()))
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
    const Instruction instruction = decode(instruction_);
    const quint16 address = quint16((instruction_[1] << 8) | instruction_[2]);
    const bool high = (instruction_[0] & 0x08) != 0;

    // A read answers during byte 4, so it is carried out once byte 3 is in.
    if (byteIndex_ == 3) {
        if (instruction == Instruction::ReadSignature && carriesOut()) {
            ++counters.signatureReads;
            const int index = instruction_[2] & 0x03;
            if (index == 3)
                outByte_ = 0xFF;
            else if (readsLocked() && !fuseModel_.signatureReadableLocked)
                outByte_ = quint8(index);  // nothing of the signature comes out
            else
                outByte_ = signature_[size_t(index)];
        } else if (instruction == Instruction::ReadFlash && carriesOut()) {
            ++counters.flashReads;
            outByte_ = readByte(address, high);
        } else if (instruction == Instruction::ReadEeprom) {
            const std::optional<quint8> polled = eepromPolling(address);
            if (polled || carriesOut()) {
                ++counters.eepromReads;
                outByte_ = polled ? *polled : readEeprom(address);
            }
        } else if (instruction == Instruction::ReadLockBits && carriesOut()) {
            outByte_ = lockBitsRead();
        } else if (instruction == Instruction::ReadFuseBits && carriesOut()) {
            outByte_ = fusesInEffect_;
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
            if ((fusesInEffect_ & fuseModel_.eesave) == fuseModel_.eesave)  // no EESAVE programmed
                std::fill(eeprom_.begin(), eeprom_.end(), quint8(0xFF));
            lockBits_ = 0xFF;
            startBusy(flashProgramming_.eraseBusyMs);
        }
        break;
    case Instruction::WriteFlash:
        if (carriesOut(true)) {
            ++counters.flashWrites;
            if (pageBuffer_.empty())
                writeByte(address, high, byte);
            else
                loadByte(address, high, byte);
        }
        break;
    case Instruction::WriteFlashPage:
        if (carriesOut(true)) {
            ++counters.pageWrites;
            writePage(address);
        }
        break;
    case Instruction::WriteEeprom:
        if (carriesOut(true)) {
            ++counters.eepromWrites;
            writeEeprom(address, byte);
        }
        break;
    case Instruction::WriteLockBits:
        if (carriesOut()) {
            ++counters.lockWrites;
            lockBits_ &= instruction_[1] | quint8(~LockBitMask);  // only Chip Erase unprograms them
            startBusy(fuseModel_.writeBusyMs);
        }
        break;
    case Instruction::WriteFuseBits:
        if (carriesOut()) {
            ++counters.fuseWrites;
            writeFuses(instruction_[1]);
        }
        break;
    case Instruction::ReadSignature:
    case Instruction::ReadFlash:
    case Instruction::ReadEeprom:
    case Instruction::ReadLockBits:
    case Instruction::ReadFuseBits:
        break;  // answered during byte 4
    case Instruction::Unknown:
        ++counters.ignoredInstructions;
        break;
    }
}

quint8 SimChip::lockBitsRead() const
{
    if (fuseModel_.lockRead == SimChipFuses::LockRead::LockBits)
        return lockBits_;
    // Read Lock and Fuse Bits: LB1 at bit 7, LB2 at bit 6, the fuse byte's bits 5..0 below them.
    return quint8((lockBits_ & Lb1) << 6 | (lockBits_ & Lb2) << 4 | (fusesInEffect_ & 0x3F));
}

void SimChip::writeFuses(quint8 byte2)
{
    fuses_ = withWritableFuses(fuses_, byte2);
    if (!fuseModel_.fusesAtPowerUp)
        fusesInEffect_ = fuses_;
    startBusy(fuseModel_.writeBusyMs);
}

quint8 SimChip::readByte(quint16 address, bool high) const
{
    if (flash_.empty() || readsLocked())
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
    return eeprom_.empty() || readsLocked() ? 0xFF : eeprom_[eepromLocation(address)];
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
