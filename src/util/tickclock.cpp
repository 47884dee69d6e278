/*
 * Serves the crawl's millisecond tick, either from a process-wide replaceable source or from the
 * steady clock. g_mutex guards that source, and ManualTickClock installs itself as the source and
 * later removes itself.
 */
#include "tickclock.h"

#include <chrono>
#include <mutex>

namespace qu {
namespace {
std::mutex g_mutex;
std::function<Tick()> g_source;
} // namespace

Tick tickNow()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The source runs with the mutex held, so it must not call tickNow or setTickSource.
        if (g_source)
            return g_source();
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<Tick>(static_cast<std::uint64_t>(ms));
}

void setTickSource(std::function<Tick()> source)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source = std::move(source);
}

ManualTickClock::ManualTickClock(Tick start) : now_(start)
{
    setTickSource([this] { return now_; });
}

ManualTickClock::~ManualTickClock() { setTickSource({}); }

} // namespace qu
