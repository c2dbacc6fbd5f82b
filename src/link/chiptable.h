#pragma once

#include <QString>
#include <QtGlobal>

// What the program knows of the chips by their signature bytes. Byte 0
// (the vendor code) is not looked at.

// The highest flash word address by signature byte 1; 0 when the byte
// names no known flash size.
qint32 flashEndForSignature(quint8 signature1);

// A chip by signature bytes 1 and 2: its name and how its flash is
// programmed. The waits are the longest the chip may stay busy, in
// milliseconds.
struct ChipDescription {
    QString name;
    qint32 pageWords = 0;        // flash page in words; 0: each byte is programmed as it is written
    qint32 pageWriteWaitMs = 0;  // after each page write
    qint32 eraseWaitMs = 0;      // after Chip Erase
};

// For a pair that is not known: named "not found", written byte by byte,
// and given the longest erase time of the known chips (a longer wait never
// harms).
ChipDescription chipForSignature(quint8 signature1, quint8 signature2);
