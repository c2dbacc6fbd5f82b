#pragma once

#include <cstdio>

struct CommandLine;

// The command line's chip work, without a window, on the same operations
// the window uses: opens the port (the stored one without --port; the
// settings store is only read), identifies the chip and runs the memory
// steps either style of line asks for (runsteps.h). One line per step on out;
// progress and errors on err. Returns the exit status: 0 done, 1 the chip
// side failed (no chip, a wrong or unknown chip, an image larger than the
// chip's memory, differences, the adapter lost), 2 bad usage, a file or
// the port. SIGINT, SIGTERM and SIGHUP end the operation at the next word:
// 130, 143 and 129; the EEPROM kept through an erase (--keep-eeprom) is written back
// first. The port is released, and with it the target's RESET, on every
// way out.
int runChipWork(const CommandLine &line, std::FILE *out, std::FILE *err);
