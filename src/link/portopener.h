#pragma once

#include "core/lines.h"

#include <QString>

#include <memory>

// Longest port name the open accepts. A longer name is refused like a port
// that cannot be opened, never cut: a cut name could open another port.
constexpr int MaxPortNameLength = 19;

// Opens the lines behind a port name: "sim:" followed by a chip name opens
// a simulated chip, anything else a serial port (see devicePathForPort).
// Returns nullptr when the port cannot be opened.
std::unique_ptr<Lines> openPort(const QString &portName);
