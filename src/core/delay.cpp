#include "core/delay.h"

#include <chrono>
#include <thread>

namespace {

// The system's monotonic clock in whole units, cut to the counter's width.
template <typename Count, typename Unit>
Count systemClock()
{
    using namespace std::chrono;
    return static_cast<Count>(duration_cast<Unit>(steady_clock::now().time_since_epoch()).count());
}

const auto systemTicks = systemClock<quint32, std::chrono::milliseconds>;
const auto systemMicroseconds = systemClock<quint64, std::chrono::microseconds>;

// Waits `amount` units of a replaceable counter. On the system's clock the
// wait sleeps: the window is just as frozen, but a long write does not
// keep a processor core busy, and a sleep may end late, never early. A
// replaced counter (tests, a simulated chip's timing) is read in a loop, as
// only its readings move it on; the elapsed time is the unsigned difference
// of two readings, correct across the wrap.
template <typename Unit, typename Count>
void waitOn(const Replaceable<std::function<Count()>> &counter, Count (*system)(), Count amount)
{
    const auto *standard = counter.current().template target<Count (*)()>();
    if (standard && *standard == system) {
        std::this_thread::sleep_for(Unit(amount));
        return;
    }
    const Count start = counter.current()();
    while (Count(counter.current()() - start) < amount) {
    }
}

}  // namespace

Replaceable<TickSource> &replaceableTickSource()
{
    static Replaceable<TickSource> source{TickSource(systemTicks)};
    return source;
}

quint32 tickCount()
{
    return replaceableTickSource().current()();
}

void Delay(qint32 ms)
{
    if (ms > 0)
        waitOn<std::chrono::milliseconds>(replaceableTickSource(), systemTicks, quint32(ms));
}

Replaceable<MicrosecondSource> &replaceableMicrosecondSource()
{
    static Replaceable<MicrosecondSource> source{MicrosecondSource(systemMicroseconds)};
    return source;
}

quint64 microsecondsNow()
{
    return replaceableMicrosecondSource().current()();
}

void DelayMicroseconds(quint32 us)
{
    if (us > 0)
        waitOn<std::chrono::microseconds>(replaceableMicrosecondSource(), systemMicroseconds, quint64(us));
}
