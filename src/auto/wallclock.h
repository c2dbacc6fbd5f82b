#pragma once

#include "core/replaceable.h"

#include <QtGlobal>

#include <functional>

// The time of day in nanoseconds since 1970-01-01 UTC, on the clock that
// file times are taken from.
qint64 wallClockNow();

// Where it comes from: the system's clock, unless a test installs its own.
using WallClock = std::function<qint64()>;
Replaceable<WallClock> &replaceableWallClock();
