#pragma once

#include <QImage>

// The wiring diagram of the serial-port adapter, drawn for the hardware
// circuit window: 779 x 525 pixels, one bit per pixel, black on white.
// From left to right: the PC's 9-pin connector J1, the adapter's parts and
// the 6-pin target header J2, with a title line above.
QImage circuitDiagram();

inline constexpr int CircuitDiagramWidth = 779;
inline constexpr int CircuitDiagramHeight = 525;
