#pragma once

// Whether a flash operation or a job is running. Flash operations let
// window messages run between words, so a click or a timer tick arrives in
// the middle of one; every command that uses the port, the chip or the
// grid's content refuses to start then, because two instruction streams
// interleaved on the same lines would corrupt the chip.
class Busy {
public:
    static bool active() { return depth_ > 0; }
    // Work nests (a job runs flash operations); each enter has its leave.
    static void enter() { ++depth_; }
    static void leave() { --depth_; }

private:
    static inline int depth_ = 0;
};
