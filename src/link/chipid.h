#pragma once

#include "core/lines.h"

#include <QString>
#include <QtGlobal>

// The chip found on the adapter: its name ("not found" for an unknown
// signature), its highest flash word address (0: no usable chip) and how
// its flash is programmed, as the chip table describes it.
struct ChipIdentity {
    QString name;
    qint32 flashEnd = 0;
    qint32 pageWords = 0;  // 0: byte by byte
    qint32 pageWriteWaitMs = 0;
    qint32 eraseWaitMs = 0;
};

// Reads the three signature bytes in one programming-mode frame and looks
// the chip up in the chip table.
ChipIdentity AVR_CHIP(Lines &lines);
