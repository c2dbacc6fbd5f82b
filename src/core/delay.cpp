#include "core/delay.h"

#include <chrono>

namespace {

quint32 systemTicks()
{
    using namespace std::chrono;
    return static_cast<quint32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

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
    const quint32 start = tickCount();
    while (quint32(tickCount() - start) < quint32(ms)) {
    }
}
