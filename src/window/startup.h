#pragma once

class QLocale;

// Application-wide look: the dialogs' font, "MS Sans Serif" of 11 pixels,
// falling back to the system's sans-serif fonts where it is missing.
void applyProgramFont();

// The window's language: the first of the locale's languages the program
// has texts for (German), with Qt's own texts of that language for its
// standard dialogs; English when an English locale, or one without texts,
// comes first. Replaces the texts installed before; only the window calls
// it, the command line stays English.
void installTranslations(const QLocale &locale);
