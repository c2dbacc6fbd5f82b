#pragma once

#include <QtGlobal>

// The line operations (each set or read of a line) the program makes on
// the adapter, for the tests and benchmarks that count them: an adapter
// that batches its lines changes them here.

// An instruction: MOSI and SCK set low, then 32 bits of 3 operations each.
constexpr quint64 OpsPerInstruction = 98;
// RESET low or high.
constexpr quint64 OpsPerReset = 1;
// A word read (high and low byte) or loaded or written byte by byte.
constexpr quint64 OpsPerWordRead = 2 * OpsPerInstruction;
constexpr quint64 OpsPerWordWritten = 2 * OpsPerInstruction;
constexpr quint64 OpsPerPageWrite = OpsPerInstruction;
constexpr quint64 OpsPerPoll = OpsPerInstruction;  // Poll RDY/BSY
// A programming-mode frame: RESET low, Programming Enable, RESET high.
constexpr quint64 OpsPerFrame = 2 * OpsPerReset + OpsPerInstruction;
// The paged-protocol chips' frame also reads the echo of Programming
// Enable back: 8 more.
constexpr quint64 OpsPerCheckedFrame = OpsPerFrame + 8;
// An identification: the lines set at rest, a frame and the three
// signature reads.
constexpr quint64 OpsToIdentify = 2 + OpsPerFrame + 3 * OpsPerInstruction;
