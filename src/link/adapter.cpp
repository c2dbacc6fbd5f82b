#include "link/adapter.h"

#include "core/state.h"
#include "core/lines.h"

void AVR_MOSI(quint8 level)
{
    if (state.PortHandle)
        state.PortHandle->setDtr(level != 0);
}

void AVR_CLK(quint8 level)
{
    if (state.PortHandle)
        state.PortHandle->setRts(level != 0);
}

void AVR_RESET(quint8 level)
{
    if (state.PortHandle)
        state.PortHandle->setBreak(level != 1);
}

quint8 AVR_GET_MISO()
{
    return state.PortHandle && state.PortHandle->cts() ? 1 : 0;
}
