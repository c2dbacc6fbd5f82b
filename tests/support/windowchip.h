#pragma once

#include <QString>

class SimChip;

// "Port open" and "find µC" in the main window on the simulated chip of
// this name; gives the chip.
SimChip &findChip(const QString &name);
