#pragma once

#include <QtGlobal>

// The four line primitives of the adapter. Each is exactly one line
// operation on the open port (PortHandle) and adds no delay of its own;
// without a port they have no effect and MISO reads 0.
//   MOSI  high while DTR is set
//   SCK   high while RTS is set
//   RESET held low while the port is in break; level 1 releases it
//   MISO  reads 1 while CTS is on
void AVR_MOSI(quint8 level);
void AVR_CLK(quint8 level);
void AVR_RESET(quint8 level);
quint8 AVR_GET_MISO();
