#pragma once

#include <QString>
#include <QtGlobal>

// The highest flash word address of a chip by its signature byte 1; 0 when
// the byte names no known flash size.
qint32 flashEndForSignature(quint8 signature1);

// The chip's name by its signature bytes 1 and 2; "not found" when the pair
// is not known. Byte 0 (the vendor code) is not looked at.
QString chipNameForSignature(quint8 signature1, quint8 signature2);

// Reads the three signature bytes in one programming-mode frame and sets
// FlashEnd and ChipName from them; the name is also given back in name.
void AVR_CHIP(QString &name);
