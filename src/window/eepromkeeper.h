#pragma once

#include "buffer/eepromimage.h"

#include <optional>

class TForm1;

// Keeps the EEPROM of the chip found through a job's erase, which erases it
// with the flash: read before the erase, written back and verified after
// the flash. Each part runs in the frame of the flash commands.
class EepromKeeper {
public:
    explicit EepromKeeper(TForm1 &form) : form_(form) {}

    // Reads the EEPROM. Without a usable chip it does nothing (nor does the
    // erase then); a chip whose EEPROM is not known raises PlatformError,
    // so that the job ends before its erase.
    void keep();
    // Writes back what keep read, if it read all of it, and verifies it: a
    // stop asked for before holds again once the bytes are back. Raises
    // PlatformError when the chip differs from what was kept.
    void restore();

private:
    TForm1 &form_;
    std::optional<EepromImage> kept_;
};
