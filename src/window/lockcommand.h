#pragma once

#include <functional>

class TForm1;
struct LockWrite;

// Writes the lock bits of the chip "find µC" found, as work of the main
// window: a write that would have to clear lock bits refused first (only
// "erase µC" clears them), then confirm asked (none: no question; false:
// nothing written), the lock bits written, read back where the chip
// reports them, and in mode 3 the chip identified again (an AT90S chip
// then shows no signature: "locked chip (erase to unlock)"). Raises
// PlatformError when the chip's lock bits are not known, the write is
// refused or the chip holds other lock bits afterwards; a gone device
// closes the port as the flash commands do. False: not confirmed.
bool lockFoundChip(TForm1 &form, const LockWrite &write, const std::function<bool()> &confirm = {});
// The job's lock: the mode (1 to 3) alone, the boot lock bits kept.
void lockFoundChip(TForm1 &form, int mode);
