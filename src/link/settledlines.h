#pragma once

#include "core/lines.h"

#include <QtGlobal>

#include <memory>

// A port whose lines are given time to settle: after each change of DTR,
// RTS or the break it waits the line settle delay before anything else
// happens on it. Through some USB serial converters (Linux's pl2303 and
// ch341 drivers) CTS is a copy that the converter refreshes now and then,
// so MISO read right after a clock edge can be stale. A delay of 0 gives
// the port itself: the same calls, no more.
std::unique_ptr<Lines> withSettleDelay(std::unique_ptr<Lines> port, quint32 delayUs);

// The same over a port that stays the caller's, which must outlive it.
std::unique_ptr<Lines> settledView(Lines &port, quint32 delayUs);
