#pragma once

#include "cli/commandline.h"

#include <QList>

// The steps a chip run takes, in their order, from either style of line:
// one list of memory steps that one runner runs.

// The -U steps as they run: one erase first (-e, or when a step writes
// the flash, unless -D), and each flash and EEPROM write followed by its
// verify unless -V.
QList<MemoryStep> avrdudeLineSteps(const CommandLine &line);

// The long options' chip work in its fixed order: read the lock and the
// fuses, read the flash, read the EEPROM (and keep it), erase, write the
// flash, write the EEPROM (or put it back), verify the flash, verify the
// EEPROM, write the fuses, set the lock. --program writes and verifies all
// its file holds: its fuse data only with --fuses, its lock last.
QList<MemoryStep> longOptionSteps(const CommandLine &line);
