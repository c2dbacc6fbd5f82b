#include "sim/simchip.h"

#include "core/delay.h"

#include <algorithm>

namespace {

// Bytes 1 and 2 of the reads and writes of the low, high and extended fuse
// byte of the paged-protocol chips.
constexpr std::array<std::array<quint8, 2>, 3> FuseReads{{{0x50, 0x00}, {0x58, 0x08}, {0x50, 0x08}}};
constexpr std::array<std::array<quint8, 2>, 3> FuseWrites{{{0xAC, 0xA0}, {0xAC, 0xA8}, {0xAC, 0xA4}}};

constexpr bool powerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

}  // namespace

SimChip::SimChip(std::array<quint8, 3> signature, int flashWords, Miso miso, SimChipProgramming programming,
                 SimChipEeprom eeprom, SimChipFuses fuses, std::optional<SimChipPagedProtocol> pagedProtocol)
    : signature_(signature), flash_(size_t(flashWords), 0xFFFF), misoMode_(miso), flashProgramming_(programming),
      pageBuffer_(size_t(programming.pageWords), 0xFFFF), eepromModel_(eeprom), eeprom_(size_t(eeprom.bytes), 0xFF),
      fuseModel_(fuses), pagedProtocol_(pagedProtocol),
      eepromPage_(size_t(pagedProtocol ? pagedProtocol->eepromPageBytes : 0)),
      // The older chips' Write Lock Bits carries them at bits 1 and 2 of byte 2, the paged-protocol chips' lock byte at
      // bits 0 and 1.
      lb1_(pagedProtocol ? 0x01 : 0x02), lb2_(pagedProtocol ? 0x02 : 0x04),
      lockMask_(pagedProtocol ? pagedProtocol->lockBits : 0x06), fuses_(fuses.factoryFuses),
      fusesInEffect_(fuses.factoryFuses),
      lockFuseWriteBusyMs_(pagedProtocol ? pagedProtocol->lockFuseWriteBusyMs : fuses.writeBusyMs)
{
    // Addresses wrap by masking, so the flash, the pages and the EEPROM must be powers of two.
    Q_ASSERT((flashWords & (flashWords - 1)) == 0);
    Q_ASSERT((programming.pageWords & (programming.pageWords - 1)) == 0 && programming.pageWords <= flashWords);
    Q_ASSERT((eeprom.bytes & (eeprom.bytes - 1)) == 0);
    if (pagedProtocol_) {
        Q_ASSERT(programming.pageWords > 0);
        Q_ASSERT(pagedProtocol_->outOfStepBits >= 0 && pagedProtocol_->outOfStepBits < 32);
        Q_ASSERT(pagedProtocol_->eepromPageBytes == 0
                 || (powerOfTwo(pagedProtocol_->eepromPageBytes) && pagedProtocol_->eepromPageBytes <= eeprom.bytes));
        Q_ASSERT(powerOfTwo(pagedProtocol_->calibrationBytes) && pagedProtocol_->calibrationBytes <= 4);
        for (size_t which = 0; which < fuseBytes_.size(); ++which)
            fuseBytes_[which] = quint8(pagedProtocol_->fuses[which].factory | ~pagedProtocol_->fuses[which].fuses);
    }
    leaveProgrammingUnit();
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
    // the next SCK pulse and Programming Enable is needed again. A chip out
    // of step takes its first bits for the end of an instruction.
    programming_ = false;
    const int framePosition = pagedProtocol_ ? (32 - pagedProtocol_->outOfStepBits) % 32 : 0;
    inByte_ = 0;
    bitsIn_ = framePosition % 8;
    outByte_ = 0;
    misoLevel_ = false;
    byteIndex_ = framePosition / 8;
    instruction_ = {};
    std::fill(pageBuffer_.begin(), pageBuffer_.end(), quint16(0xFFFF));
    std::fill(eepromPage_.begin(), eepromPage_.end(), std::nullopt);
}

SimChip::Instruction SimChip::decode(const std::array<quint8, 4> &bytes) const
{
    if (pagedProtocol_)
        return decodePagedProtocol(bytes);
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
    return decodeMemoryAccess(bytes);
}

// Bytes 1 and 2 as the datasheets' tables fix them; a fuse byte the chip
// does not have makes no instruction.
SimChip::Instruction SimChip::decodePagedProtocol(const std::array<quint8, 4> &bytes) const
{
    if (bytes[0] == 0xAC) {
        if (bytes[1] == 0x53)
            return Instruction::ProgrammingEnable;
        if ((bytes[1] & 0xE0) == 0x80)
            return Instruction::ChipErase;
        if ((bytes[1] & 0xE0) == 0xE0)
            return Instruction::WriteLockBits;
        return fuseByteAddressed(bytes, FuseWrites) ? Instruction::WriteFuseBits : Instruction::Unknown;
    }
    if (bytes[0] == 0x58 && bytes[1] == 0x00)
        return Instruction::ReadLockBits;
    if (fuseByteAddressed(bytes, FuseReads))
        return Instruction::ReadFuseBits;
    if (bytes[0] == 0xF0 && bytes[1] == 0x00 && pagedProtocol_->pollReady)
        return Instruction::PollReady;
    if (bytes[0] == 0x38)
        return Instruction::ReadCalibration;
    if (bytes[0] == 0xC1 && !eepromPage_.empty())
        return Instruction::LoadEepromPage;
    if (bytes[0] == 0xC2 && !eepromPage_.empty())
        return Instruction::WriteEepromPage;
    return decodeMemoryAccess(bytes);
}

SimChip::Instruction SimChip::decodeMemoryAccess(const std::array<quint8, 4> &bytes) const
{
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

std::optional<size_t> SimChip::fuseByteAddressed(const std::array<quint8, 4> &bytes, const FuseOpcodes &opcodes) const
{
    for (size_t which = 0; which < opcodes.size(); ++which) {
        if (bytes[0] == opcodes[which][0] && bytes[1] == opcodes[which][1] && pagedProtocol_->fuses[which].fuses != 0)
            return which;
    }
    return std::nullopt;
}

// Lock mode 2 stops memory writes and, on the paged-protocol chips, fuse writes too;
// mode 3 there also stops lock writes.
bool SimChip::lockedAgainst(Reach reach) const
{
    switch (reach) {
    case Reach::Nothing:
        return false;
    case Reach::Memories:
        return writesLocked();
    case Reach::Fuses:
        return pagedProtocol_ && writesLocked();
    case Reach::LockBits:
        return pagedProtocol_ && readsLocked();
    }
    return false;
}

bool SimChip::carriesOut(Reach reach)
{
    if (programming_ && !busy() && !lockedAgainst(reach))
        return true;
    ++counters.ignoredInstructions;
    return false;
}

void SimChip::byteReceived(quint8 byte)
{
    instruction_[size_t(byteIndex_)] = byte;
    ++byteIndex_;
    outByte_ = byte;  // shifted out during the next byte
    // The paged-protocol chips answer nothing before a Programming Enable lines up.
    const bool enabling = byteIndex_ >= 2 && instruction_[0] == 0xAC && instruction_[1] == 0x53;
    if (pagedProtocol_ && !programming_ && !enabling)
        outByte_ = 0;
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
            else if (readsLocked() && !fuseModel_.signatureReadableLocked && !pagedProtocol_)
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
            outByte_ = pagedProtocol_ ? fuseBytes_[*fuseByteAddressed(instruction_, FuseReads)] : fusesInEffect_;
        } else if (instruction == Instruction::ReadCalibration && carriesOut()) {
            outByte_ = pagedProtocol_->calibration[size_t(instruction_[2] & (pagedProtocol_->calibrationBytes - 1))];
        } else if (instruction == Instruction::PollReady) {
            // Answered while the chip is busy: that is what it is for.
            if (programming_) {
                ++counters.readyPolls;
                outByte_ = busy() ? 0x01 : 0x00;
            } else {
                ++counters.ignoredInstructions;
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
            if (!eepromKeptByErase())
                std::fill(eeprom_.begin(), eeprom_.end(), quint8(0xFF));
            lockBits_ = 0xFF;
            startBusy(flashProgramming_.eraseBusyMs);
        }
        break;
    case Instruction::WriteFlash:
        if (carriesOut(Reach::Memories)) {
            ++counters.flashWrites;
            if (pageBuffer_.empty())
                writeByte(address, high, byte);
            else
                loadByte(address, high, byte);
        }
        break;
    case Instruction::WriteFlashPage:
        if (carriesOut(Reach::Memories)) {
            ++counters.pageWrites;
            writePage(address);
        }
        break;
    case Instruction::WriteEeprom:
        if (carriesOut(Reach::Memories)) {
            ++counters.eepromWrites;
            writeEeprom(address, byte);
        }
        break;
    case Instruction::LoadEepromPage:
        if (carriesOut(Reach::Memories)) {
            ++counters.eepromWrites;
            eepromPage_[instruction_[2] & (eepromPage_.size() - 1)] = byte;
        }
        break;
    case Instruction::WriteEepromPage:
        if (carriesOut(Reach::Memories)) {
            ++counters.eepromPageWrites;
            writeEepromPage(address);
        }
        break;
    case Instruction::WriteLockBits:
        if (carriesOut(Reach::LockBits)) {
            ++counters.lockWrites;
            // Only Chip Erase unprograms them.
            lockBits_ &= (pagedProtocol_ ? byte : instruction_[1]) | quint8(~lockMask_);
            startBusy(lockFuseWriteBusyMs_);
        }
        break;
    case Instruction::WriteFuseBits:
        if (carriesOut(Reach::Fuses)) {
            ++counters.fuseWrites;
            if (pagedProtocol_) {
                const size_t which = *fuseByteAddressed(instruction_, FuseWrites);
                fuseBytes_[which] = withSerialFuses(which, fuseBytes_[which], byte);
                startBusy(lockFuseWriteBusyMs_);
            } else {
                writeFuses(instruction_[1]);
            }
        }
        break;
    case Instruction::ReadSignature:
    case Instruction::ReadFlash:
    case Instruction::ReadEeprom:
    case Instruction::ReadLockBits:
    case Instruction::ReadFuseBits:
    case Instruction::ReadCalibration:
    case Instruction::PollReady:
        break;  // answered during byte 4
    case Instruction::Unknown:
        ++counters.ignoredInstructions;
        break;
    }
}

quint8 SimChip::lockBitsRead() const
{
    if (pagedProtocol_ || fuseModel_.lockRead == SimChipFuses::LockRead::LockBits)
        return lockBits_;
    // Read Lock and Fuse Bits: LB1 at bit 7, LB2 at bit 6, the fuse byte's bits 5..0 below them.
    return quint8((lockBits_ & lb1_) << 6 | (lockBits_ & lb2_) << 4 | (fusesInEffect_ & 0x3F));
}

void SimChip::writeFuses(quint8 byte2)
{
    fuses_ = withWritableFuses(fuses_, byte2);
    if (!fuseModel_.fusesAtPowerUp)
        fusesInEffect_ = fuses_;
    startBusy(lockFuseWriteBusyMs_);
}

// A fuse byte of the paged-protocol chips after a write: SPIEN and the bits that are
// no fuse stay as they are.
quint8 SimChip::withSerialFuses(size_t which, quint8 fuses, quint8 written) const
{
    const SimChipFuseByte &model = pagedProtocol_->fuses[which];
    const quint8 writable = model.fuses & ~model.serialFixed;
    return quint8((fuses & ~writable) | (written & writable));
}

void SimChip::setFuseByte(SimChipPagedProtocol::FuseByte which, quint8 bits)
{
    Q_ASSERT(pagedProtocol_);
    const SimChipFuseByte &model = pagedProtocol_->fuses[which];
    fuseBytes_[which] = withSerialFuses(which, quint8(model.factory | ~model.fuses), bits);
}

// EESAVE takes effect as soon as it is programmed, on every chip that has it.
bool SimChip::eepromKeptByErase() const
{
    if (!pagedProtocol_)
        return (fusesInEffect_ & fuseModel_.eesave) != fuseModel_.eesave;
    for (size_t which = 0; which < fuseBytes_.size(); ++which) {
        const quint8 eesave = pagedProtocol_->fuses[which].eesave;
        if ((fuseBytes_[which] & eesave) != eesave)
            return true;
    }
    return false;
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

// Only the bytes loaded are written; the page address's bits within the page are ignored.
void SimChip::writeEepromPage(quint16 address)
{
    const size_t pageStart = eepromLocation(address) & ~(eepromPage_.size() - 1);
    for (size_t offset = 0; offset < eepromPage_.size(); ++offset) {
        if (eepromPage_[offset])
            eeprom_[pageStart + offset] = *eepromPage_[offset];
    }
    std::fill(eepromPage_.begin(), eepromPage_.end(), std::nullopt);
    startBusy(eepromModel_.writeBusyMs);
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
