#include "support/windowchip.h"

#include "core/state.h"
#include "link/chipid.h"
#include "link/chiptable.h"
#include "session/chipsession.h"
#include "sim/simport.h"
#include "window/form1.h"
#include "window/forms.h"

SimChip &findChip(const QString &name)
{
    state.ComPort = SimPortPrefix + name;
    Form1->Button2Click();
    Form1->Chip1Click();
    return *simulatedChip(name);
}

void setWindowChip(qint32 flashEnd, const QString &name)
{
    ChipIdentity chip;
    static_cast<ChipDescription &>(chip) = chipNamed(name).value();
    chip.flashEnd = flashEnd;
    Form1->session().setChip(chip);
}
