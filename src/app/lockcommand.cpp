#include "app/lockcommand.h"

#include "app/flashcommands.h"
#include "app/form1.h"
#include "core/errors.h"
#include "core/state.h"
#include "link/chipid.h"
#include "link/configbits.h"

void lockFoundChip(TForm1 &form, int mode)
{
    const ChipIdentity *found = form.foundChip();
    if (!found || found->lock.bits.empty())
        throw PlatformError(QStringLiteral("The lock bits of this chip are not known: not locked"));
    const ConfigByteDescription lock = found->lock;
    TForm1::WorkScope work(&form);
    std::optional<quint8> readBack;
    try {
        writeConfigByte(portLines(), lock, lockValue(lock, mode));
        readBack = readConfigByte(portLines(), lock);
    } catch (const LinesLost &) {
        closePortIfLost(form);
        throw;
    }
    if (readBack && lockModeOf(lock, *readBack) != mode)
        throw PlatformError(QStringLiteral("Lock mode %1 written, but the chip is in mode %2")
                                .arg(mode)
                                .arg(lockModeOf(lock, *readBack)));
    if (mode == 3)
        form.findChip(TForm1::BufferOnFind::KeepWords);
    form.setPanelText(TForm1::ProgressPanel, QStringLiteral("locked: mode %1").arg(mode));
}
