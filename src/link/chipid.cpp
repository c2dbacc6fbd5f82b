#include "link/chipid.h"

#include "buffer/hexword.h"
#include "link/adapter.h"
#include "link/isp.h"
#include "link/settledlines.h"

namespace {

constexpr quint8 AtmelVendorCode = 0x1E;

// Programming Enable once more in a frame of its own, each line given 2 ms
// to settle: far longer than a converter takes to refresh its copy of CTS.
bool echoesOnSettledLines(Lines &lines)
{
    constexpr quint32 SettleDelayUs = 2000;
    const std::unique_ptr<Lines> settled = settledView(lines, SettleDelayUs);
    AVR_RESET(*settled, 0);
    const bool echoed = programmingEnableEchoes(*settled);
    leaveProgrammingMode(*settled);
    return echoed;
}

}  // namespace

QString unknownChipText(quint8 vendor, quint8 signature1, quint8 signature2)
{
    return QStringLiteral("unknown chip %1 %2 %3")
        .arg(hexText(vendor, 2), hexText(signature1, 2), hexText(signature2, 2));
}

ChipIdentity AVR_CHIP(Lines &lines)
{
    using IspInstruction::ReadSignature;
    enterProgrammingMode(lines);
    const auto readSignature = [&lines] {
        return std::array<quint8, 3>{AVR_READ_BYTES(lines, ReadSignature, 0x00, 0x00),
                                     AVR_READ_BYTES(lines, ReadSignature, 0x00, 0x01),
                                     AVR_READ_BYTES(lines, ReadSignature, 0x00, 0x02)};
    };
    std::array<quint8, 3> signature = readSignature();
    const auto stuckAlike = [&signature] {
        return (signature[0] == 0x00 || signature[0] == 0xFF) && signature[1] == signature[0]
            && signature[2] == signature[0];
    };
    const auto lockedAt90s = [&signature] {
        return signature[0] == 0x00 && signature[1] == 0x01 && signature[2] == 0x02;
    };
    // Every chip of this maker reads 0x1E first (but when locked, see
    // below). Anything else is an empty socket (its bytes stuck alike), a
    // chip not known, a chip out of step with the clock (a paged-protocol chip that
    // missed an edge), or bits read before the lines settled: SCK pulses
    // bring a chip in step, where it answers the Programming Enable echo;
    // an empty socket and lines that do not settle never do.
    bool unsettled = false;
    bool noAnswer = false;
    if (signature[0] != AtmelVendorCode && !lockedAt90s()) {
        leaveProgrammingMode(lines);
        try {
            enterProgrammingMode(lines, {.echoChecked = true, .readyPolled = false});
            signature = readSignature();
        } catch (const NoAnswerInProgrammingMode &) {
            // The SCK pulses bring a chip out of step in step: what still
            // gives no echo is either lines that do not settle in time or
            // something that is no chip in step. Time to settle tells them
            // apart.
            if (!stuckAlike()) {
                unsettled = echoesOnSettledLines(lines);
                noAnswer = !unsettled;
            }
        } catch (const LinesLost &) {
            // The caller asks the lines, as after any identification.
        }
    }
    leaveProgrammingMode(lines);
    const auto [vendor, signature1, signature2] = signature;
    const bool stuck = stuckAlike();
    const bool locked = lockedAt90s();
    ChipIdentity chip;
    if (locked) {
        static_cast<ChipDescription &>(chip) = chipForSignature(signature1, signature2);
        chip.name = LockedChipText;
        chip.locked = true;
        // Only the AT90S chips hide their signature, and each of them
        // erases its EEPROM with the flash.
        chip.eepromErase = EepromErase::Erased;
        return chip;
    }
    if (unsettled) {
        chip.name = LinesUnsettledText;
        chip.linesUnsettled = true;
        return chip;
    }
    if (noAnswer) {
        chip.name = NoAnswerText;
        chip.noAnswer = true;
        return chip;
    }
    static_cast<ChipDescription &>(chip) = chipForSignature(signature1, signature2);
    if (!isInChipTable(signature1, signature2) && !stuck && !isAt90sGeneration(signature1, signature2)) {
        // Sized by byte 1 and written byte by byte, a later paged chip
        // would take none of the words.
        chip.name =
            unsupportedChipName(signature1, signature2).value_or(unknownChipText(vendor, signature1, signature2));
        chip.unknown = true;
        return chip;
    }
    chip.flashEnd = chip.flashWords > 0 ? chip.flashWords - 1 : flashEndForSignature(signature1);
    return chip;
}

ErasedMemories erasedMemoriesOf(Lines &lines, const ChipDescription &chip, bool locked)
{
    // A lock bit programmed, where the chip reports them: the erase clears it.
    if (const std::optional<quint8> lock = locked ? std::nullopt : readConfigByte(lines, chip.lock))
        locked = !chip.lock.sameBits(*lock, 0xFF);
    // The fuse byte that holds EESAVE, whichever it is on this chip.
    const ConfigByteDescription *fuse = nullptr;
    const ConfigBit *eesave = nullptr;
    for (const ConfigByteDescription &candidate : chip.fuses) {
        if ((eesave = candidate.bit(QStringLiteral("EESAVE")))) {
            fuse = &candidate;
            break;
        }
    }
    const std::optional<quint8> value = chip.eepromErase == EepromErase::UnlessEesave && eesave
                                          ? readConfigByte(lines, *fuse)
                                          : std::nullopt;
    if (!value)
        return erasedMemories(chip, std::nullopt, locked);
    return erasedMemories(chip, ((*value >> eesave->position) & 1) == 0, locked);
}
