#pragma once

#include "link/lines.h"

#include <QString>

#include <memory>

inline const QString SimPortPrefix = QStringLiteral("sim:");

// Opens the lines of a simulated chip by its name (the part of the port
// name after "sim:"). Each name is one chip for the whole run of the
// program: its flash survives closing and opening the port. Returns nullptr
// for a name that names no simulated chip.
std::unique_ptr<Lines> openSimulatedPort(const QString &chipName);
