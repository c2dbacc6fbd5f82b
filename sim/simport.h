#pragma once

#include "core/lines.h"

#include <QString>

#include <memory>
#include <optional>

class SimChip;

inline const QString SimPortPrefix = QStringLiteral("sim:");

// Opens the lines of a simulated chip by its name (the part of the port
// name after "sim:"), any capitalisation. The chips come from the maker set
// below (the program's chip table gives them, see link/simulatedchips.h);
// the simulation itself knows only an empty socket:
//   nochip-high, nochip-low   MISO stuck high or low;
//   nochip-loop               MISO wired to MOSI (what is sent comes back).
// Each name is one chip for the whole run of the program: its flash,
// EEPROM, lock bits and fuses survive closing and opening the port. With
// the environment variable FERROWICK_SIM_DIR set to a directory, a chip
// also keeps them there between runs, in NAME.flash (the name in lower
// case, each word low byte first), NAME.eeprom (the bytes, address 0
// first), NAME.lock (one byte: LB2 at bit 2, LB1 at bit 1, 0 programmed,
// as SimChip::lockBits()) and NAME.fuse (one byte as SimChip::fuseBits(),
// 0xFF for a chip without serially reachable fuses); a missing or short
// file reads as erased, unlocked and with the factory fuses. Each new run
// of the program powers the chip up: the fuses in NAME.fuse take effect.
// All four are saved whenever the program releases RESET; NAME.reset says
// "low" while the program holds RESET low and "high" once it is released,
// NAME.port "open" or "closed".
// NAME.fuse of the paged-protocol chips holds their low, high and extended fuse bytes.
// The chip's socket is wired as the given adapter, so the chip sees the
// signals the program drives through that wiring; the environment
// variable FERROWICK_SIM_WIRING, naming a wiring (core/wiring.h), wires
// every socket so instead, as a chip on another adapter than the one the
// program drives.
// Returns nullptr for a name that names no simulated chip.
// The maker gives the chip for a name, nothing for a name it does not know.
std::unique_ptr<Lines> openSimulatedPort(const QString &chipName, const AdapterWiring &wiring = ponyserWiring());
using SimChipMaker = std::optional<SimChip> (*)(const QString &chipName);
void setSimulatedChipMaker(SimChipMaker maker);

// The environment variable FERROWICK_SIM_BUSY_MS makes the chips made
// from then on slower than their datasheets, to try a programmer's waits:
// "erase=20,eeprom=15,page=8,config=30" keeps a chip busy that many
// milliseconds (on the program's tick counter) after Chip Erase, an EEPROM
// byte or page write, a flash page write, a lock or fuse write. Each is
// optional; the others keep the chip's own busy time.

// Makes CTS lag MISO on a port that openSimulatedPort opened, as a USB
// serial converter that keeps a copy of the modem lines, refreshed now and
// then, does: CTS reads the level MISO had `us` microseconds before, on
// the program's microsecond clock (0: no lag). The environment variable
// FERROWICK_SIM_CTS_LAG_US gives every simulated port this lag when it
// opens, and FERROWICK_SIM_LINE_COST_US makes each of its line operations
// take that many microseconds, as a USB round trip does.
void setSimulatedCtsLag(Lines &port, quint32 us);

// Pulls the adapter of a port that openSimulatedPort opened out of the
// port once the given number of further line operations has been made (0:
// at once). The next line operation finds it gone, as a serial port finds
// its USB adapter gone: from then on the lines have no effect, CTS reads
// off and lost() gives the system's reason for EIO ("Input/output error").
// The chip sees RESET released. Other lines are left as they are.
void pullSimulatedAdapter(Lines &port, quint64 afterLineOperations);

// The chip behind a name, made on first use; nullptr for a name that names
// no simulated chip.
SimChip *simulatedChip(const QString &chipName);

// Forgets every simulated chip (tests start each case with new chips).
// Ports still open keep their chip until they are closed.
void resetSimulatedChips();
