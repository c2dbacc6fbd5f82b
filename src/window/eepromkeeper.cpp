/*
 * Reads the found chip's EEPROM before a job's erase, then writes it back and verifies it
 * afterwards. Each part runs through runChipCommand in bytes, under the EEPROM banner for its
 * operation. keep stores an image only when the read was not refused. restore takes that image
 * out, so it is written back at most once, and raises when bytes still differ.
 */
#include "window/eepromkeeper.h"

#include "core/errors.h"
#include "core/state.h"
#include "link/chipid.h"
#include "session/eepromkeep.h"
#include "window/chipcommands.h"
#include "window/form1.h"

namespace {

// Each part in the frame of the flash commands, under its banner, the
// bytes in two digits.
ShowEepromStep inFrame(TForm1 &form)
{
    return [&form](MemoryOperation operation, const std::function<void(MemoryProgress &)> &work) {
        const QString &banner = operation == MemoryOperation::Read  ? EepromReadBanner
                              : operation == MemoryOperation::Write ? EepromWriteBanner
                                                                    : EepromVerifyBanner;
        runChipCommand(form, banner, work, ChipUnit::Byte);
    };
}

}  // namespace

void EepromKeeper::keep()
{
    // Cleared first, so a refused or skipped read leaves nothing for restore to write.
    kept_.reset();
    const ChipIdentity *chip = form_.foundChip();
    // FlashEnd is 0 without a chip, so chip is non-null past this test.
    if (form_.FlashEnd() <= 0)
        return;
    const EepromKeepRead read = readEepromToKeep(portLines(), *chip, inFrame(form_));
    if (read.refusal)
        throw PlatformError(TForm1::tr("keep EEPROM: %1; nothing erased").arg(*read.refusal));
    kept_ = read.kept;
}

void EepromKeeper::restore()
{
    const ChipIdentity *chip = form_.foundChip();
    if (!kept_ || !chip)
        return;
    const EepromImage image = *std::exchange(kept_, std::nullopt);
    const EepromPutBack putBack = putBackKeptEeprom(portLines(), *chip, image, inFrame(form_));
    // Stopped once more: the job ends with what is written.
    if (putBack.stopped || putBack.differences.isEmpty())
        return;
    // At most five differences are listed; the count gives them all.
    throw PlatformError(TForm1::tr("keep EEPROM: after writing it back, %1 bytes differ from what it held "
                                   "(address;chip;kept): %2")
                            .arg(putBack.differences.size())
                            .arg(putBack.differences.mid(0, 5).join(QStringLiteral(", "))));
}
