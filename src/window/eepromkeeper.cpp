#include "window/eepromkeeper.h"

#include "core/errors.h"
#include "core/state.h"
#include "core/stoprequest.h"
#include "link/chipid.h"
#include "link/eepromops.h"
#include "window/chipcommands.h"
#include "window/form1.h"

void EepromKeeper::keep()
{
    kept_.reset();
    const ChipIdentity *chip = form_.foundChip();
    if (state.FlashEnd <= 0 || !chip)
        return;
    if (chip->eeprom.size <= 0)
        throw PlatformError(QStringLiteral("keep EEPROM: the EEPROM of this chip is not known, so it cannot be kept; "
                                           "nothing erased"));
    EepromImage image;
    std::optional<QString> locked;
    const ChipCommandEnd end = runChipCommand(
        form_, EepromReadBanner,
        [&](MemoryProgress &progress) {
            locked = readLockedReason(portLines(), *chip, QStringLiteral("EEPROM"));
            if (!locked)
                AVR_READ_EEPROM(portLines(), chip->eeprom, image, progress);
        },
        2);
    if (locked)
        throw PlatformError(QStringLiteral("keep EEPROM: %1; nothing erased").arg(*locked));
    if (!end.stoppedBefore)
        kept_ = image;
}

void EepromKeeper::restore()
{
    const ChipIdentity *chip = form_.foundChip();
    if (!kept_ || !chip)
        return;
    const EepromImage image = *std::exchange(kept_, std::nullopt);
    QStringList differences;
    {
        StopHeldAside aside;
        runChipCommand(
            form_, EepromWriteBanner,
            [&](MemoryProgress &progress) { AVR_WRITE_EEPROM(portLines(), chip->eeprom, image, progress); }, 2);
        if (StopRequest::requested())
            return;  // stopped once more: the job ends with what is written
        runChipCommand(
            form_, EepromVerifyBanner,
            [&](MemoryProgress &progress) {
                differences = AVR_VERIFY_EEPROM(portLines(), chip->eeprom, image, progress);
            },
            2);
    }
    if (!differences.isEmpty())
        throw PlatformError(QStringLiteral("keep EEPROM: after writing it back, %1 bytes differ from what it held "
                                           "(address;chip;kept): %2")
                                .arg(differences.size())
                                .arg(differences.mid(0, 5).join(QStringLiteral(", "))));
}
