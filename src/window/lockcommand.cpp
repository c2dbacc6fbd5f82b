#include "window/lockcommand.h"

#include "window/chipcommands.h"
#include "window/form1.h"
#include "buffer/hexword.h"
#include "core/errors.h"
#include "core/state.h"
#include "link/chipid.h"
#include "link/configbits.h"

namespace {

const ChipIdentity &foundChipWithLock(TForm1 &form)
{
    const ChipIdentity *found = form.foundChip();
    if (!found || found->lock.bits.empty())
        throw PlatformError(QStringLiteral("The lock bits of this chip are not known: not locked"));
    return *found;
}

} // namespace

bool lockFoundChip(TForm1 &form, const LockWrite &write, const std::function<bool()> &confirm)
{
    const ConfigByteDescription lock = foundChipWithLock(form).lock;
    TForm1::WorkScope work(&form);
    std::optional<quint8> readBack;
    try {
        if (const std::optional<QString> reason = lockClearingReason(portLines(), *form.foundChip(), write))
            throw PlatformError(QStringLiteral("Lock bits 0x%1 %2: lock bits are cleared only by an erase.\n"
                                               "\"erase µC\" clears them, with the flash and the EEPROM. Nothing "
                                               "written.")
                                    .arg(hexText(write.value, 2), *reason));
        if (confirm && !confirm())
            return false;
        writeConfigByte(portLines(), lock, write.value);
        readBack = readConfigByte(portLines(), lock);
    } catch (const LinesLost &) {
        closePortIfLost(form);
        throw;
    }
    if (readBack && !write.heldBy(*readBack))
        throw PlatformError(QStringLiteral("Lock bits 0x%1 written, but the chip reads 0x%2")
                                .arg(hexText(write.value, 2), hexText(*readBack, 2)));
    const int mode = lockModeOf(lock, write.value);
    if (mode == 3)
        form.findChip(TForm1::BufferOnFind::KeepWords);
    form.setPanelText(TForm1::ProgressPanel, QStringLiteral("locked: mode %1").arg(mode));
    return true;
}

void lockFoundChip(TForm1 &form, int mode)
{
    lockFoundChip(form, lockModeWrite(foundChipWithLock(form).lock, mode));
}
