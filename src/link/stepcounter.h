#pragma once

#include "core/lines.h"
#include "link/progress.h"

#include <QStringList>

// Counts a memory operation's units (words or bytes) and reports each to
// its progress sink, with the time since the operation started.
class StepCounter {
public:
    StepCounter(MemoryProgress &progress, MemoryOperation operation, qint32 total);

    // Reports the unit; true when the sink asks to stop.
    bool done(qint32 address, quint16 value);

private:
    MemoryProgress &progress_;
    ProgressStep step_;
    quint64 start_ = 0;  // on the program's microsecond clock, which tests replace
};

// One difference a verify found: "address;chip;file", the address in four
// hex digits.
QString differenceLine(qint32 address, const QString &chipText, const QString &fileText);

// Ends a verify's programming-mode frame: RESET released, LinesLost raised
// for a gone device, and the sink told verifyOk when the verify ran to its
// end without a difference. Gives the differences.
QStringList endVerify(Lines &lines, MemoryProgress &progress, QStringList differences);
