#pragma once

#include <QString>
#include <QtGlobal>

class SimChip;

// "Port open" and "find µC" in the main window on the simulated chip of
// this name; gives the chip.
SimChip &findChip(const QString &name);

// The chip table's chip of this name, with this highest flash word address
// (0 or less: no usable flash), as the main window's chip session had
// found it; no port is opened.
void setWindowChip(qint32 flashEnd, const QString &name = QStringLiteral("AT90S2313"));
