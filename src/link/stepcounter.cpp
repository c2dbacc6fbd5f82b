#include "link/stepcounter.h"

#include "buffer/hexword.h"
#include "core/delay.h"
#include "link/isp.h"

#include <QStringBuilder>

StepCounter::StepCounter(MemoryProgress &progress, MemoryOperation operation, qint32 total)
    : progress_(progress), step_{.operation = operation, .total = total}
{
    progress_.started(operation, total);
    start_ = microsecondsNow();
}

bool StepCounter::done(qint32 address, quint16 value)
{
    step_.address = address;
    step_.word = value;
    ++step_.done;
    step_.elapsedNs = qint64(microsecondsNow() - start_) * 1000;
    progress_.wordDone(step_);
    return progress_.stopRequested();
}

QString differenceLine(qint32 address, const QString &chipText, const QString &fileText)
{
    return hexWordText(quint16(address)) % QLatin1Char(';') % chipText % QLatin1Char(';') % fileText;
}

QStringList endVerify(Lines &lines, MemoryProgress &progress, QStringList differences)
{
    leaveProgrammingMode(lines);
    throwIfLost(lines);
    if (differences.isEmpty() && !progress.stopRequested())
        progress.verifyOk();
    return differences;
}
