#include "link/adapter.h"

void AVR_MOSI(Lines &lines, quint8 level)
{
    lines.setDtr(level != 0);
}

void AVR_CLK(Lines &lines, quint8 level)
{
    lines.setRts(level != 0);
}

void AVR_RESET(Lines &lines, quint8 level)
{
    lines.setBreak(level != 1);
}

quint8 AVR_GET_MISO(Lines &lines)
{
    return lines.cts() ? 1 : 0;
}
