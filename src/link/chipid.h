#pragma once

#include "core/lines.h"
#include "link/chiptable.h"

#include <QString>
#include <QtGlobal>

// The chip found on the adapter: as the chip table describes it (its name
// "not found" for an unknown signature), with its highest flash word
// address (0: no usable chip).
struct ChipIdentity : ChipDescription {
    qint32 flashEnd = 0;
    // The bits read were not a chip's, and Programming Enable gave no echo:
    // with time for the lines to settle it did, so they do not settle
    // (name LinesUnsettledText, no flash); or it did not even then, so no
    // chip in step answers (name NoAnswerText, no flash).
    bool linesUnsettled = false;
    bool noAnswer = false;
    // An AT90S chip in lock mode 3 answers the signature read with 00 01
    // 02: name LockedChipText, no flash, and the longest erase time, so
    // that a chip erase can unlock it.
    bool locked = false;
    // A signature the chip table does not hold, of a chip after the AT90S
    // generation: named by its bytes (UnknownChipText), or as a chip the
    // program refuses (unsupportedChipName); no flash, since nothing tells
    // how it is programmed.
    bool unknown = false;
};

inline const QString LockedChipText = QStringLiteral("locked chip (erase to unlock)");
// "unknown chip 1E 93 06".
QString unknownChipText(quint8 vendor, quint8 signature1, quint8 signature2);
inline const QString LinesUnsettledText = QStringLiteral("the adapter's lines do not settle: set a line delay");

// Reads the three signature bytes in one programming-mode frame and looks
// the chip up in the chip table. A signature not in it is sized by its
// byte 1 as before only when it is one of the AT90S generation; any other
// is an unknown chip. When byte 0 is not the maker's 0x1E and
// the bytes are not stuck alike (an empty socket), Programming Enable is
// sent with its echo checked to tell a chip not known (it echoes) from
// lines that do not settle and from no answer at all.
ChipIdentity AVR_CHIP(Lines &lines);

// What a Chip Erase of this chip erases: where a fuse decides whether the
// EEPROM goes with the flash, the fuse is read first, and so is the lock
// where the chip reports it, each in its own frame. locked: the chip is
// known to be locked (its signature hidden).
ErasedMemories erasedMemoriesOf(Lines &lines, const ChipDescription &chip, bool locked = false);
