#pragma once

#include "core/lines.h"

#include <QString>

#include <memory>

// A serial port on a POSIX system, used only for its modem-control lines
// and its break state. Every line operation is exactly one ioctl call.
// A call that fails because the device is gone (EIO, ENXIO or ENODEV: a USB
// adapter pulled out, a terminal hung up) marks the port lost with the
// system's reason; any other failure is ignored. A lost port's lines have
// no effect and its CTS reads off.
class SerialPort : public Lines {
public:
    // Opens the device for exclusive use: TIOCEXCL keeps other programs
    // out, an advisory lock keeps out other copies of this one. Returns
    // nullptr when the device cannot be opened, is not a terminal or is
    // held by someone else, with the system's error number in *error
    // (ENOTTY for a device that is no terminal, EBUSY for a held one).
    static std::unique_ptr<SerialPort> open(const QString &devicePath, int *error = nullptr);
    // Releases RESET (ends the break) and the exclusive hold before the
    // port is closed, so that the target runs and others can open the port.
    ~SerialPort() override;

    void setDtr(bool on) override;
    void setRts(bool on) override;
    void setBreak(bool on) override;
    bool cts() override;
    void configure() override;
    QString lost() const override;

private:
    explicit SerialPort(int fd) : fd_(fd) {}
    // Takes the result of a line operation's ioctl; true when it succeeded.
    bool noteResult(int result);
    int fd_;
    int lostError_ = 0;  // the error number that said the device is gone; 0 while it is there
};

// The device behind a port name: "Com1" to "Com8", in any capitalisation,
// are /dev/ttyS0 to /dev/ttyS7; any other name is taken as a device path.
QString devicePathForPort(const QString &portName);
