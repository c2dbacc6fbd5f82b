#pragma once

#include <QtGlobal>

#include <functional>

// The system's millisecond tick counter, 32 bits wide: it wraps around
// after about 49.7 days.
quint32 tickCount();

// Tests replace the counter; an empty function restores the system's.
void setTickSource(std::function<quint32()> source);

// Busy-waits ms milliseconds on the tick counter. It neither sleeps nor lets
// window messages run, so the window does not respond meanwhile. The elapsed
// time is the unsigned difference of two readings, correct across the wrap.
void Delay(qint32 ms);
