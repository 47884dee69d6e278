#pragma once
// Millisecond tick counter of the crawl: a 32-bit unsigned count of a monotonic clock.
// Elapsed time is always the unsigned difference now - then, so wrap-around after
// about 49.7 days is harmless. Tests replace the source with a clock they advance.
#include <cstdint>
#include <functional>

namespace qu {

using Tick = std::uint32_t;

// Current tick. Thread-safe.
Tick tickNow();

// Elapsed milliseconds since `then` (unsigned difference).
inline Tick ticksSince(Tick then) { return static_cast<Tick>(tickNow() - then); }

// Replace the clock (tests). Pass an empty function to restore the monotonic clock.
// Set it before any worker thread reads the clock.
void setTickSource(std::function<Tick()> source);

// A clock that tests advance by hand. Installs itself on construction and restores
// the monotonic clock on destruction.
class ManualTickClock {
public:
    explicit ManualTickClock(Tick start = 1000);
    ~ManualTickClock();
    ManualTickClock(const ManualTickClock&) = delete;
    ManualTickClock& operator=(const ManualTickClock&) = delete;
    void advance(Tick ms) { now_ += ms; }
    void set(Tick t) { now_ = t; }
    Tick now() const { return now_; }

private:
    Tick now_;
};

} // namespace qu
