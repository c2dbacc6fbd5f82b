#pragma once

#include "core/replaceable.h"

#include <QtGlobal>

#include <functional>

// The system's millisecond tick counter, 32 bits wide: it wraps around
// after about 49.7 days.
quint32 tickCount();

// Where the counter comes from: the system's, unless a test installs its own.
using TickSource = std::function<quint32()>;
Replaceable<TickSource> &replaceableTickSource();

// Busy-waits ms milliseconds on the tick counter. It neither sleeps nor lets
// window messages run, so the window does not respond meanwhile. The elapsed
// time is the unsigned difference of two readings, correct across the wrap.
void Delay(qint32 ms);
