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

// Waits ms milliseconds without letting window messages run, so the window
// does not respond meanwhile. On the system's counter it sleeps on the
// monotonic clock; on a replaced counter it reads the counter in a loop,
// the elapsed time being the unsigned difference of two readings, correct
// across the wrap.
void Delay(qint32 ms);

// The monotonic clock in microseconds, for the adapter's line settle delay.
quint64 microsecondsNow();

using MicrosecondSource = std::function<quint64()>;
Replaceable<MicrosecondSource> &replaceableMicrosecondSource();

// Waits at least us microseconds: on the system's clock it sleeps, on a
// replaced one it reads the clock in a loop, as only its readings move it.
void DelayMicroseconds(quint32 us);
