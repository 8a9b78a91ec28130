// The monotonic clock that measures idle times of objects and sessions. Tests replace it on
// their thread with a clock they move by hand, so time-outs are checked without waiting.
#pragma once

#include <chrono>

namespace flute {

using MonotonicInstant = std::chrono::steady_clock::time_point;

// The steady clock, or the manual clock installed on this thread.
MonotonicInstant monotonic_now();

// Installs a manual clock on the calling thread for its lifetime (not nestable).
class ManualMonotonicClock {
public:
    ManualMonotonicClock();
    ~ManualMonotonicClock();
    ManualMonotonicClock(const ManualMonotonicClock&) = delete;
    ManualMonotonicClock& operator=(const ManualMonotonicClock&) = delete;

    void advance(std::chrono::nanoseconds d) { now_ += d; }
    MonotonicInstant now() const { return now_; }

private:
    MonotonicInstant now_;
};

}  // namespace flute
