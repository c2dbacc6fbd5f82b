#pragma once

// Application-wide look: the dialogs' font, "MS Sans Serif" of 11 pixels,
// falling back to the system's sans-serif fonts where it is missing.
void applyProgramFont();
