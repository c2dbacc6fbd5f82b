#pragma once

#include <QString>
#include <QtGlobal>

// What the program knows of the chips by their signature bytes. Byte 0
// (the vendor code) is not looked at.

// The highest flash word address by signature byte 1; 0 when the byte
// names no known flash size.
qint32 flashEndForSignature(quint8 signature1);

// The chip's name by signature bytes 1 and 2; "not found" when the pair is
// not known.
QString chipNameForSignature(quint8 signature1, quint8 signature2);
