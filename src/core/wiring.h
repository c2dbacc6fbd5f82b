#pragma once

#include <QString>

#include <vector>

// How an adapter carries the four ISP signals on a serial port's lines.
//
// A line's level is the one avrdude's serbb pins use: 1 while the line is
// at its positive voltage on the connector, that is DTR or RTS set, TXD in
// break (held at space) and CTS on. A signal that is not inverted is high
// while its line is at 1; an inverted one is high while its line is at 0.
// So the ponyser adapter, whose RESET is the inverted TXD, holds RESET low
// while the port is in break, and avrdude's "reset = ~3" says the same.
enum class SerialLine {
    Txd,  // DB9 pin 3, an output (the break state)
    Dtr,  // DB9 pin 4, an output
    Rts,  // DB9 pin 7, an output
    Cts,  // DB9 pin 8, the input
};

struct WiredSignal {
    SerialLine line;
    bool inverted;
    bool operator==(const WiredSignal &) const = default;
};

// One adapter's wiring. MOSI, SCK and RESET are on output lines, each on
// its own; MISO is on CTS.
struct AdapterWiring {
    const char *name;
    WiredSignal mosi;
    WiredSignal sck;
    WiredSignal reset;
    WiredSignal miso;
};

// The adapters this program drives, ponyser first.
const std::vector<AdapterWiring> &adapterWirings();

// The wiring of today's adapter: RESET the inverted TXD, SCK RTS, MOSI
// DTR, MISO CTS. A port is wired this way unless it is opened otherwise.
const AdapterWiring &ponyserWiring();

// A wiring by its name in any capitalisation; "siprog" is the ponyser
// wiring under another name. nullptr for a name that names none.
const AdapterWiring *wiringNamed(const QString &name);

// The names wiringNamed accepts, for a refusal: "ponyser, siprog, dasa, ...".
QString wiringNames();
