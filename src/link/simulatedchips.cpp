#include "link/simulatedchips.h"

#include "sim/simport.h"

#include <QRegularExpression>

namespace {

// The EESAVE fuse's bit in the byte; 0 where the byte has none.
quint8 eesaveMask(const ConfigByteDescription &fuse)
{
    const ConfigBit *eesave = fuse.bit(QStringLiteral("EESAVE"));
    return eesave ? quint8(1 << eesave->position) : quint8(0);
}

// A fuse byte of the paged-protocol chips as the simulated chip holds it: the bits
// the row names, its factory value, the bits no serial write reaches, and
// EESAVE.
SimChipFuseByte simulatedFuseByte(const ConfigByteDescription &fuse)
{
    return {.fuses = fuse.namedMask(),
            .factory = fuse.factoryValue(),
            .serialFixed = quint8(fuse.namedMask() & ~fuse.writableMask()),
            .eesave = eesaveMask(fuse)};
}

// A busy time on the simulation's millisecond ticks: the chip is ready
// again within this many milliseconds, never later than its datasheet
// allows, so a programmer that waits the datasheet's time finds it ready.
quint32 busyTicks(qint32 us)
{
    return quint32(us / 1000);
}

// The oscillator calibration of the simulated chip's own: a chip has its
// value from the factory, which no table gives.
constexpr std::array<quint8, 4> SimulatedCalibration{0x9A, 0x9B, 0x9C, 0x9D};

std::optional<SimChipPagedProtocol> pagedProtocolInstructionSet(const ChipDescription &chip, int outOfStepBits)
{
    if (!chip.protocol.echoChecked)
        return std::nullopt;
    SimChipPagedProtocol pagedProtocol{.outOfStepBits = outOfStepBits,
                                       .pollReady = chip.protocol.readyPolled,
                                       .eepromPageBytes = chip.eeprom.pageBytes,
                                       .lockBits = chip.lock.namedMask(),
                                       .fuses = {},
                                       .calibration = SimulatedCalibration,
                                       .calibrationBytes = int(chip.calibration.size()),
                                       .lockFuseWriteBusyMs = busyTicks(chip.busy.configUs)};
    const char *names[] = {"low", "high", "extended"};
    for (size_t which = 0; which < pagedProtocol.fuses.size(); ++which) {
        if (const ConfigByteDescription *fuse = chip.fuse(QLatin1String(names[which])))
            pagedProtocol.fuses[which] = simulatedFuseByte(*fuse);
    }
    return pagedProtocol;
}

// The lock bits and the one fuse byte of the AT90S chips and the
// ATmega103, where their instructions put them. Write Fuse Bits carries
// each fuse at its bit of byte 2, the other bits of byte 2 as writeBase
// has them.
SimChipFuses olderLockAndFuses(const ChipDescription &chip)
{
    using LockRead = SimChipFuses::LockRead;
    const ConfigBit *lb1 = chip.lock.bit(QStringLiteral("LB1"));
    const int lockReadAt = lb1 ? lb1->readPosition : -1;
    SimChipFuses fuses{.lockRead = lockReadAt < 0  ? LockRead::None
                                 : lockReadAt == 1 ? LockRead::LockBits
                                                   : LockRead::LockAndFuseBits,
                       .fuseRead = false,
                       .writableFuses = 0,
                       .fuseWriteMask = 0,
                       .fuseWriteMatch = 0,
                       .factoryFuses = 0xFF,
                       .eesave = 0,
                       .fusesAtPowerUp = false,
                       .signatureReadableLocked = !chip.lockMode3HidesSignature,
                       .writeBusyMs = busyTicks(chip.busy.configUs)};
    if (chip.fuses.empty())
        return fuses;
    const ConfigByteDescription &fuse = chip.fuses.front();
    fuses.fuseRead = fuse.readInstruction != chip.lock.readInstruction;  // not read with the lock bits
    fuses.writableFuses = fuse.writableMask();
    fuses.fuseWriteMask = quint8(~fuse.writableMask());
    fuses.fuseWriteMatch = quint8(fuse.writeBase & ~fuse.writableMask());
    fuses.factoryFuses = fuse.factoryValue();
    fuses.eesave = eesaveMask(fuse);
    fuses.fusesAtPowerUp = fuse.takesEffectAtPowerUp;
    return fuses;
}

SimChip chipDescribed(const ChipDescription &chip, std::array<quint8, 3> signature, int outOfStepBits)
{
    std::optional<SimChipPagedProtocol> pagedProtocol = pagedProtocolInstructionSet(chip, outOfStepBits);
    return SimChip(signature, chip.flashWords, SimChip::Miso::Driven,
                   {.pageWords = chip.pageWords,
                    .pageWriteBusyMs = busyTicks(chip.busy.pageWriteUs),
                    .eraseBusyMs = busyTicks(chip.busy.eraseUs)},
                   {.bytes = chip.eeprom.size,
                    .writeBusyMs = busyTicks(chip.busy.eepromUs),
                    .pollErasing = chip.eeprom.busyValues[0],
                    .pollWriting = chip.eeprom.busyValues[1]},
                   pagedProtocol ? SimChipFuses{} : olderLockAndFuses(chip), pagedProtocol);
}

// "sig-1E9201": a chip with these signature bytes. A chip of the table with
// its bytes 1 and 2 under any vendor code; any other pair has the flash
// that byte 1 sizes (none where it sizes none), no EEPROM and no fuses, and
// is programmed byte by byte.
std::optional<SimChip> chipWithSignature(const QString &chipName)
{
    static const QRegularExpression signatureName(QStringLiteral("^sig-([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = signatureName.match(chipName);
    if (!match.hasMatch())
        return std::nullopt;
    std::array<quint8, 3> signature{};
    for (int i = 0; i < 3; ++i)
        signature[size_t(i)] = quint8(match.captured(i + 1).toUInt(nullptr, 16));
    if (isInChipTable(signature[1], signature[2]))
        return chipDescribed(chipForSignature(signature[1], signature[2]), signature, 0);
    const qint32 flashEnd = flashEndForSignature(signature[1]);
    return SimChip(signature, flashEnd ? flashEnd + 1 : 0);
}

}  // namespace

SimChip simulatedChipFor(const ChipRow &row, int outOfStepBits)
{
    return chipDescribed(row.description, row.signature, outOfStepBits);
}

std::optional<SimChip> simulatedChipNamed(const QString &chipName)
{
    for (const ChipRow &row : chipRows()) {
        if (row.description.name.compare(chipName, Qt::CaseInsensitive) == 0)
            return simulatedChipFor(row);
    }
    return chipWithSignature(chipName);
}

void useChipTableForSimulatedChips()
{
    setSimulatedChipMaker(simulatedChipNamed);
}
