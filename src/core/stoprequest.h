#pragma once

#include <csignal>

// A request to stop the running read, verify, write or job at the next
// word: the window's Escape and the command line's signals set it, the
// operations' progress sinks answer it. One flag for the whole program,
// safe to set from a signal handler.
class StopRequest {
public:
    // reason: the signal's number on the command line; any other non-zero
    // value in the window.
    static void request(int reason) { reason_ = reason; }
    static bool requested() { return reason_ != 0; }
    static int reason() { return reason_; }
    static void clear() { reason_ = 0; }

private:
    static inline volatile std::sig_atomic_t reason_ = 0;
};

// Holds a stop asked for aside while work runs that must not be cut short
// by it (bytes kept in memory only, going back into the chip): a new
// request stops that work, and when it ends the stop held aside holds
// again, unless a new one came.
class StopHeldAside {
public:
    StopHeldAside() : reason_(StopRequest::reason()) { StopRequest::clear(); }
    ~StopHeldAside()
    {
        if (reason_ != 0 && !StopRequest::requested())
            StopRequest::request(reason_);
    }
    StopHeldAside(const StopHeldAside &) = delete;
    StopHeldAside &operator=(const StopHeldAside &) = delete;

private:
    int reason_;
};
