#include "link/stepcounter.h"

#include "buffer/hexword.h"
#include "core/delay.h"
#include "link/isp.h"

#include <QStringBuilder>

int FlashStep::percent() const
{
    return total <= 0 ? 100 : int(qint64(done) * 100 / total);
}

qint64 FlashStep::secondsLeft() const
{
    if (done <= 0 || elapsedNs <= 0)
        return -1;
    return (elapsedNs * (total - done) / done + 999'999'999) / 1'000'000'000;
}

StepCounter::StepCounter(FlashProgress &progress, FlashOperation operation, qint32 total)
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

QStringList endVerify(Lines &lines, FlashProgress &progress, QStringList differences)
{
    leaveProgrammingMode(lines);
    throwIfLost(lines);
    if (differences.isEmpty() && !progress.stopRequested())
        progress.verifyOk();
    return differences;
}
