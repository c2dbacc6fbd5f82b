#include "auto/wallclock.h"

#include <chrono>

namespace {

qint64 systemTime()
{
    using namespace std::chrono;
    return qint64(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

Replaceable<WallClock> &replaceableWallClock()
{
    static Replaceable<WallClock> clock{WallClock(systemTime)};
    return clock;
}

qint64 wallClockNow()
{
    return replaceableWallClock().current()();
}
