#include "link/adapter.h"

namespace {

// Sets the signal's line so that the signal has the level (see
// core/wiring.h for a line's level).
void drive(Lines &lines, WiredSignal signal, quint8 level)
{
    const bool lineLevel = (level != 0) != signal.inverted;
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
    drive(lines, lines.wiring().mosi, level);
}

void AVR_CLK(Lines &lines, quint8 level)
{
    drive(lines, lines.wiring().sck, level);
}

void AVR_RESET(Lines &lines, quint8 level)
{
    drive(lines, lines.wiring().reset, level);
}

// MISO is on CTS in every wiring.
quint8 AVR_GET_MISO(Lines &lines)
{
    return lines.cts() != lines.wiring().miso.inverted ? 1 : 0;
}
