#include "link/adapter.h"

namespace {

// Sets the signal's line so that the signal is high or low (see
// core/wiring.h for a line's level).
void drive(Lines &lines, WiredSignal signal, bool high)
{
    const bool lineLevel = high != signal.inverted;
    switch (signal.line) {
    case SerialLine::Dtr:
        lines.setDtr(lineLevel);
        break;
    case SerialLine::Rts:
        lines.setRts(lineLevel);
        break;
    case SerialLine::Txd:
        lines.setBreak(lineLevel);
        break;
    case SerialLine::Cts:  // an input: no wiring drives it
        break;
    }
}

}  // namespace

void AVR_MOSI(Lines &lines, quint8 level)
{
    drive(lines, lines.wiring().mosi, level != 0);
}

void AVR_CLK(Lines &lines, quint8 level)
{
    drive(lines, lines.wiring().sck, level != 0);
}

// Only level 1 releases RESET; any other holds it low.
void AVR_RESET(Lines &lines, quint8 level)
{
    drive(lines, lines.wiring().reset, level == 1);
}

// MISO is on CTS in every wiring.
quint8 AVR_GET_MISO(Lines &lines)
{
    return lines.cts() != lines.wiring().miso.inverted ? 1 : 0;
}
