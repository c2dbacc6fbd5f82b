#pragma once

#include "core/lines.h"

#include <QtGlobal>

// The four line primitives of the adapter. Each is exactly one line
// operation on the line the port's wiring names for its signal, inverted
// where the wiring says so, and adds no delay of its own. With the
// ponyser wiring:
//   MOSI  high while DTR is set
//   SCK   high while RTS is set
//   RESET held low while the port is in break; level 1 releases it
//   MISO  reads 1 while CTS is on
void AVR_MOSI(Lines &lines, quint8 level);
void AVR_CLK(Lines &lines, quint8 level);
void AVR_RESET(Lines &lines, quint8 level);
quint8 AVR_GET_MISO(Lines &lines);
