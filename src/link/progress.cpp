#include "link/progress.h"

int ProgressStep::percent() const
{
    return total <= 0 ? 100 : int(qint64(done) * 100 / total);
}

qint64 ProgressStep::secondsLeft() const
{
    if (done <= 0 || elapsedNs <= 0)
        return -1;
    return (elapsedNs * (total - done) / done + 999'999'999) / 1'000'000'000;
}
