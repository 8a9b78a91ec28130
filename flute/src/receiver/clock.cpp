#include "flute/src/receiver/clock.hpp"

#include <time.h>

namespace flute {

namespace {
thread_local ManualMonotonicClock* g_manual = nullptr;
}

MonotonicInstant monotonic_now() {
    if (g_manual) return g_manual->now();
    // Idle time-outs are seconds long: the coarse clock (a few milliseconds of resolution, no
    // hardware read) is precise enough and is read for every packet.
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return std::chrono::steady_clock::now();
    return MonotonicInstant(std::chrono::duration_cast<MonotonicInstant::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                                  std::chrono::nanoseconds(ts.tv_nsec)));
}

ManualMonotonicClock::ManualMonotonicClock() : now_(std::chrono::steady_clock::now()) { g_manual = this; }
ManualMonotonicClock::~ManualMonotonicClock() {
    if (g_manual == this) g_manual = nullptr;
}

}  // namespace flute
