#pragma once

#include "link/chiptable.h"
#include "sim/simchip.h"

#include <QString>

#include <optional>

// The chips of the chip table as simulated chips, each built from its row:
// "sim:ATmega328P" is the chip the table describes, so a new row is a new
// simulated chip.

// The simulated chip of one row. outOfStepBits (the paged-protocol chips only): SCK
// pulses it needs before a Programming Enable lines up, as a chip that
// missed clock edges (0 to 31).
SimChip simulatedChipFor(const ChipRow &row, int outOfStepBits = 0);

// A chip by its name in the table (any capitalisation), or "sig-1E9201":
// a chip with these signature bytes, the table's chip with its bytes 1
// and 2 under any vendor code; for another pair, the flash its byte 1
// sizes as for the AT90S chips (none if it sizes none), no EEPROM and no
// fuses, programmed byte by byte. Nothing for any other name.
std::optional<SimChip> simulatedChipNamed(const QString &chipName);

// Makes openSimulatedPort know the table's chips.
void useChipTableForSimulatedChips();
