#include "flute/src/receiver/clock.hpp"

namespace flute {

namespace {
thread_local ManualMonotonicClock* g_manual = nullptr;
}

MonotonicInstant monotonic_now() { return g_manual ? g_manual->now() : std::chrono::steady_clock::now(); }

ManualMonotonicClock::ManualMonotonicClock() : now_(std::chrono::steady_clock::now()) { g_manual = this; }
ManualMonotonicClock::~ManualMonotonicClock() {
    if (g_manual == this) g_manual = nullptr;
}

}  // namespace flute
