// The clock the packet sources pace themselves with. Sources take it by reference so tests can
// drive pacing and the token bucket with a virtual clock instead of sleeping.
#pragma once

#include <chrono>

namespace skerrow::receiver {

using SystemTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock (UTC) time; may step back when the system clock is set.
    virtual SystemTime now() = 0;
    virtual void sleep_for(std::chrono::nanoseconds d) = 0;
};

// The real clock: std::chrono::system_clock and std::this_thread::sleep_for.
class SystemClock final : public Clock {
public:
    SystemTime now() override;
    void sleep_for(std::chrono::nanoseconds d) override;
    // One shared instance; it has no state.
    static SystemClock& instance();
};

// Wall-clock difference that counts a clock stepping back as zero elapsed time.
inline std::chrono::nanoseconds elapsed_since(SystemTime earlier, SystemTime later) {
    auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(later - earlier);
    return d.count() < 0 ? std::chrono::nanoseconds(0) : d;
}

}  // namespace skerrow::receiver
