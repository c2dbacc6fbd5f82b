#pragma once

#include "core/replaceable.h"

#include <QString>
#include <QStringList>

// Where the kernel shows its devices: /sys, unless a test puts a tree of its
// own in place. Every sysRoot below defaults to it.
Replaceable<QString> &replaceableSysRoot();

// The serial devices present now, for the port dialog's list: the stable
// names under <devRoot>/serial/by-id/ (full paths, sorted), then
// <devRoot>/ttyUSB*, then <devRoot>/ttyACM* (each by number: ttyUSB2 before
// ttyUSB10), then the <devRoot>/ttyS* that have a UART behind them (a
// non-zero number in <sysRoot>/class/tty/ttySN/type; the kernel makes
// ttyS0 to ttyS31 whether there is a UART or not). A by-id name and the
// device it leads to are both listed. The roots are parameters so that
// tests can build a tree of their own.
QStringList serialDevices(const QString &devRoot = QStringLiteral("/dev"),
                          const QString &sysRoot = replaceableSysRoot().current());

// The kernel driver of a serial device: the last component of the driver
// link of its tty's device in <sysRoot>/class/tty/ ("ftdi_sio",
// "cdc_acm"). devicePath may be a link to the device (a by-id name). Empty
// when the device is not there or sysfs names no driver.
QString deviceDriver(const QString &devicePath, const QString &sysRoot = replaceableSysRoot().current());

// Drivers that report CTS as set whatever the line does: through them the
// adapter cannot read MISO.
bool reportsCtsAlwaysOn(const QString &driver);

// What to tell a user whose "find µC" named no chip, for the driver of the
// port and the line settle delay in use: drivers that report CTS from a
// copy the converter refreshes now and then (pl2303, ch341) need a delay,
// so without one a hint to set it; nothing otherwise.
QString lineDelayHint(const QString &driver, quint32 lineDelayUs);

// The USB converter a serial device is on, for the user.
struct AdapterDescription {
    QString text;    // "CH340 (ch341-uart)"; empty without a USB device above the tty
    QString driver;  // as deviceDriver gives it
};

// Describes the converter behind devicePath (or a link to it): its name,
// looked up by the idVendor and idProduct of the first folder up from the
// tty's device in sysfs that has both ("USB 2341:0043" for a pair not
// known), then the driver in brackets. A device without a USB device
// above it (a ttyS port with a UART) has no text.
AdapterDescription describeAdapter(const QString &devicePath, const QString &sysRoot = replaceableSysRoot().current());

// What a list shows for a device: the converter and its driver first, the
// device (the one a by-id link leads to) last, as
// "FT232R (ftdi_sio) · ttyUSB0", with a mark for a driver through which
// MISO cannot be read; a device without a USB converter as its path.
QString serialDeviceLabel(const QString &path, const QString &sysRoot = replaceableSysRoot().current());
