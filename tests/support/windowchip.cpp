#include "support/windowchip.h"

#include "core/state.h"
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
