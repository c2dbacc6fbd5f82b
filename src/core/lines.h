#pragma once

// The four adapter lines as the target sees them through the serial port:
// DTR drives MOSI, RTS drives SCK, the break state holds RESET low, CTS
// carries MISO. A real port and the simulated chip both stand behind this
// interface; nothing above it knows which one it talks to.
// Each call is exactly one line operation.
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
};

// The lines while no port is open: setting them has no effect and CTS
// reads off.
class UnconnectedLines final : public Lines {
public:
    void setDtr(bool) override {}
    void setRts(bool) override {}
    void setBreak(bool) override {}
    bool cts() override { return false; }
};
