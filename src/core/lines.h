#pragma once

#include "core/wiring.h"

#include <QString>

#include <exception>
#include <utility>

// The lines of a serial port that an adapter carries the target's signals
// on: DTR, RTS, the break state (TXD held at space) and CTS. Which signal
// each carries is the port's wiring (ponyser unless the port was opened
// with another: DTR drives MOSI, RTS drives SCK, the break state holds
// RESET low, CTS carries MISO). A real port and the simulated chip both
// stand behind this interface; nothing above it knows which one it talks
// to. Each call is exactly one line operation.
class Lines {
public:
    virtual ~Lines() = default;
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool on) = 0;
    virtual void setBreak(bool on) = 0;
    virtual bool cts() = 0;
    // Applies the port settings (2400 baud) after an open; the lines do not
    // depend on them.
    virtual void configure() {}
    // Empty while the device behind the lines is there. Once a line
    // operation has found it gone (a USB adapter pulled out), the system's
    // reason, such as "Input/output error"; it stays gone, setting the lines
    // has no effect and CTS reads off.
    virtual QString lost() const { return QString(); }

    // The adapter behind the port, which the line primitives
    // (link/adapter.h) follow.
    const AdapterWiring &wiring() const { return *wiring_; }
    void setWiring(const AdapterWiring &wiring) { wiring_ = &wiring; }

private:
    const AdapterWiring *wiring_ = &ponyserWiring();
};

// Raised by an operation that finds the device behind its lines gone; the
// operation ends there. The reason is what Lines::lost gave.
class LinesLost : public std::exception {
public:
    explicit LinesLost(QString reason) : reason_(std::move(reason)) {}
    const QString &reason() const { return reason_; }
    const char *what() const noexcept override { return "the device behind the lines is gone"; }

private:
    QString reason_;
};

// Raises LinesLost when the device behind the lines is gone.
inline void throwIfLost(const Lines &lines)
{
    QString reason = lines.lost();
    if (!reason.isEmpty())
        throw LinesLost(std::move(reason));
}

// The lines while no port is open: setting them has no effect and CTS
// reads off.
class UnconnectedLines final : public Lines {
public:
    void setDtr(bool) override {}
    void setRts(bool) override {}
    void setBreak(bool) override {}
    bool cts() override { return false; }
};
