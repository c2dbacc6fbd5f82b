#include "core/delay.h"

#include <chrono>
#include <thread>

namespace {

quint32 systemTicks()
{
    using namespace std::chrono;
    return static_cast<quint32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

quint64 systemMicroseconds()
{
    using namespace std::chrono;
    return quint64(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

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
    if (us == 0)
        return;
    const auto *source = replaceableMicrosecondSource().current().target<quint64 (*)()>();
    if (source && *source == systemMicroseconds) {
        // A sleep may end late, never early: the delay is a least.
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        return;
    }
    const quint64 start = microsecondsNow();
    while (microsecondsNow() - start < us) {
    }
}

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
    if (ms <= 0)
        return;
    // On the system's clock the wait sleeps: the window is just as frozen,
    // but a long write does not keep a processor core busy. A replaced tick
    // source (tests, a simulated chip's timing) is read in a loop, as only
    // its readings move it on.
    const auto *source = replaceableTickSource().current().target<quint32 (*)()>();
    if (source && *source == systemTicks) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    const quint32 start = tickCount();
    while (quint32(tickCount() - start) < quint32(ms)) {
    }
}
