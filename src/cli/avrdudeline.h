#pragma once

#include "cli/commandline.h"

#include <QStringList>

// The command line as avrdude users type it for the same adapter:
//   ferrowick -c ponyser -P /dev/ttyUSB0 -p 2313 -U flash:w:main.hex:i
// Options as getopt reads them: a value glued to its letter (-pm103) or
// in the next argument (-p m103), flags clustered (-eV), and the argument
// after a valued option always its value.

// Whether the arguments (the program's name first) are in avrdude's
// style: any single-dash option other than -h, -v and -i, which the long
// style takes too (help, version, line delay), makes them so; a dash
// before a digit is a negative number, no option.
bool isAvrdudeStyleLine(const QStringList &arguments);

// Reads an avrdude-style line (the program's name first) into a
// CommandLine with memoryStepLine set. -p names the chip and is needed
// unless help is asked; -c may name the ponyser wiring only; -b and -B
// are taken and ignored with a note. What the line cannot do sets error
// to a one-line reason: other avrdude options, long options, arguments
// that are no option, memories the chip does not have, and steps in an
// unsafe order (a lock written before another write or a verify, or a lock
// with -V after a write).
CommandLine parseAvrdudeLine(const QStringList &arguments);
