/*
 * Carries out lock-bit writes on the chip the main window found. A helper first makes sure that a
 * chip and its lock description are known. The write runs inside the main window's work scope, and
 * a lost device closes the port before the error passes on. The mode-only overload turns a mode
 * into a whole write, keeping the boot lock bits, and then takes the same path.
 */
#include "window/lockcommand.h"

#include "buffer/hexword.h"
#include "core/errors.h"
#include "core/state.h"
#include "link/chipid.h"
#include "link/configbits.h"
#include "session/chiprules.h"
#include "window/chipcommands.h"
#include "window/form1.h"

namespace {

const ChipIdentity &foundChipWithLock(TForm1 &form)
{
    const ChipIdentity *found = form.foundChip();
    // A chip without a lock description cannot be locked: its lock bits are empty.
    if (!found || found->lock.bits.empty())
        throw PlatformError(TForm1::tr("The lock bits of this chip are not known: not locked"));
    return *found;
}

}  // namespace

bool lockFoundChip(TForm1 &form, const LockWrite &write, const std::function<bool()> &confirm)
{
    // This is a copy, not a reference, because a mode 3 write finds the chip again and can replace
    // what foundChip points to.
    const ConfigByteDescription lock = foundChipWithLock(form).lock;
    TForm1::WorkScope work(&form);
    ConfigWriteOutcome outcome;
    try {
        if (const std::optional<QString> reason = lockClearingReason(portLines(), *form.foundChip(), write))
            throw PlatformError(TForm1::tr("Lock bits 0x%1 %2: lock bits are cleared only by an erase.\n"
                                           "\"erase µC\" clears them, with the flash and the EEPROM. Nothing "
                                           "written.")
                                    .arg(hexText(write.value, 2), *reason));
        // The clearing check comes before the question, so the user is never asked about a write
        // that would be refused anyway.
        if (confirm && !confirm())
            return false;
        outcome = writeLockChecked(portLines(), lock, write);
    } catch (const LinesLost &) {
        closePortIfLost(form);
        throw;
    }
    if (!outcome.held)
        throw PlatformError(TForm1::tr("Lock bits 0x%1 written, but the chip reads 0x%2")
                                .arg(hexText(write.value, 2), hexText(*outcome.readBack, 2)));
    const int mode = lockModeOf(lock, write.value);
    // Only mode 3 identifies the chip again, and it keeps the buffer's words; lower modes leave
    // the found chip as it is.
    if (mode == 3)
        form.findChip(TForm1::BufferOnFind::KeepWords);
    if (outcome.signatureStillShown)
        throw PlatformError(TForm1::tr("Lock bits 0x%1 (mode 3) written, but the chip still shows its signature")
                                .arg(hexText(write.value, 2)));
    form.setPanelText(TForm1::ProgressPanel, TForm1::tr("locked: mode %1").arg(mode));
    return true;
}

void lockFoundChip(TForm1 &form, int mode)
{
    lockFoundChip(form, lockModeWrite(foundChipWithLock(form).lock, mode));
}
