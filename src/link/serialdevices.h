#pragma once

#include <QString>
#include <QStringList>

// The serial devices present now, for the port dialog's list: the stable
// names under <devRoot>/serial/by-id/ (full paths, sorted), then
// <devRoot>/ttyUSB*, then <devRoot>/ttyACM* (each by number: ttyUSB2 before
// ttyUSB10), then the <devRoot>/ttyS* that have a UART behind them (a
// non-zero number in <sysRoot>/class/tty/ttySN/type; the kernel makes
// ttyS0 to ttyS31 whether there is a UART or not). A by-id name and the
// device it leads to are both listed. The roots are parameters so that
// tests can build a tree of their own.
QStringList serialDevices(const QString &devRoot = QStringLiteral("/dev"),
                          const QString &sysRoot = QStringLiteral("/sys"));

// What a list shows for a device: a by-id link as its name (the adapter as
// the link names it), an arrow and the name of the device it leads to, as
// "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 → ttyUSB0"; any other
// device as its path.
QString serialDeviceLabel(const QString &path);
