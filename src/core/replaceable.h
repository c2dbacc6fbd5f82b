#pragma once

#include <utility>

// A service the program reaches through one access point (the message
// boxes, the file dialogs, the tick counter, the printer), which tests
// replace for as long as a ScopedOverride lives.
template <typename Service>
class Replaceable {
public:
    explicit Replaceable(Service standard) : current_(std::move(standard)) {}
    Replaceable(const Replaceable &) = delete;
    Replaceable &operator=(const Replaceable &) = delete;

    const Service &current() const { return current_; }

private:
    template <typename>
    friend class ScopedOverride;
    Service current_;
};

// Puts a replacement in place; the service before it comes back when the
// override goes, also when a test fails half-way.
template <typename Service>
class [[nodiscard]] ScopedOverride {
public:
    ScopedOverride(Replaceable<Service> &slot, Service replacement)
        : slot_(slot), previous_(std::exchange(slot.current_, std::move(replacement)))
    {
    }
    ~ScopedOverride() { slot_.current_ = std::move(previous_); }
    ScopedOverride(const ScopedOverride &) = delete;
    ScopedOverride &operator=(const ScopedOverride &) = delete;

private:
    Replaceable<Service> &slot_;
    Service previous_;
};

template <typename Service, typename Replacement>
ScopedOverride(Replaceable<Service> &, Replacement) -> ScopedOverride<Service>;
