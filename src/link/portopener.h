#pragma once

#include "core/lines.h"
#include "link/serialdevices.h"

#include <QString>

#include <memory>

// Longest simulated port name the open accepts. A longer name is refused
// like a port that cannot be opened, never cut: a cut name could open
// another port. Device paths may be as long as the system allows.
constexpr int MaxPortNameLength = 19;

// Opens the lines behind a port name: "sim:" followed by a chip name opens
// a simulated chip, anything else a serial port (see devicePathForPort).
// Returns nullptr when the port cannot be opened; then *reason, when
// given, says why in a line for the user: the device and what the system
// said, and for a missing permission what to do about it. A device whose
// driver (as sysfs under sysRoot names it) reports CTS always on is
// refused: MISO could not be read through it. The port's lines follow the
// given adapter wiring; a simulated chip's socket is wired the same way.
std::unique_ptr<Lines> openPort(const QString &portName, QString *reason = nullptr,
                                const AdapterWiring &wiring = ponyserWiring(),
                                const QString &sysRoot = QStringLiteral("/sys"));

// The port and why it did not open, naming the port once: the reason
// starts with the device, which is the port's own name unless it is Com1
// to Com8 ("/dev/ttyUSB9: no such device", or "Com1", separator,
// "/dev/ttyS0: no such device").
QString portAndReason(const QString &portName, const QString &reason, QStringView separator);

// What to add when a port did not open because its device is no serial
// device here (missing, or a ttyS without a UART): the serial devices that
// are ("serial devices on this machine: /dev/ttyUSB0, /dev/ttyS0"), or that
// there are none. Empty for a port that is one of them (it failed for
// another reason) and for a simulated chip.
QString absentDeviceHint(const QString &portName, const QString &devRoot = QStringLiteral("/dev"),
                         const QString &sysRoot = replaceableSysRoot().current());

// A port's name as the port buttons and the port panel show it: Com1 to
// Com8 as they are, a link (such as a stable name under /dev/serial/by-id/)
// by the device it leads to while that is there, a device path by its last
// component ("ttyUSB0", "pts/3"), a simulated chip as "sim" and the chip's
// name without "AT90S" or "AT" ("sim 2313").
QString shortPortName(const QString &portName);
