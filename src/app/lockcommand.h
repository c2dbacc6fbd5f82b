#pragma once

class TForm1;

// Sets the lock mode (1 to 3) of the chip "find µC" found, as work of the
// main window: the lock bits written, then read back where the chip
// reports them, and in mode 3 the chip identified again (an AT90S chip
// then shows no signature: "locked chip (erase to unlock)"). Raises
// PlatformError when the chip's lock bits are not known or the chip shows
// another mode afterwards; a gone device closes the port as the flash
// commands do.
void lockFoundChip(TForm1 &form, int mode);
