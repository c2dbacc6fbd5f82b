#include "core/delay.h"

#include <chrono>

namespace {

quint32 systemTicks()
{
    using namespace std::chrono;
    return static_cast<quint32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::function<quint32()> &source()
{
    static std::function<quint32()> current = systemTicks;
    return current;
}

} // namespace

quint32 tickCount()
{
    return source()();
}

void setTickSource(std::function<quint32()> replacement)
{
    source() = replacement ? std::move(replacement) : std::function<quint32()>(systemTicks);
}

void Delay(qint32 ms)
{
    if (ms <= 0)
        return;
    const quint32 start = tickCount();
    while (quint32(tickCount() - start) < quint32(ms)) {
    }
}
