// One bucket of a bitrate meter and the plot point it yields.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace skerrow::bitrate {

// Packet capture times (nanoseconds since 1970, UTC) and spans between them.
using Time = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

// Whole milliseconds of a span, truncated; a negative span counts as 0.
inline std::uint64_t millis_of(Duration d) {
    return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(d.count() / 1'000'000);
}

// Bits per second of `bytes` spread over `window`; 0 for a window under a millisecond.
inline std::uint64_t rate_bps(std::uint64_t bytes, Duration window) {
    const std::uint64_t ms = millis_of(window);
    return ms == 0 ? 0 : bytes * 8000 / ms;
}

// One stored bucket as a meter reads it out: it spans the meter's window from `start`.
struct Sample {
    std::optional<std::uint64_t> bps;  // set when the bucket is closed
    Time start{};
    std::uint64_t bytes = 0;
};

struct PlotData {
    Time time{};  // middle of the bucket
    std::uint64_t bps = 0;

    bool operator==(const PlotData&) const = default;
};

}  // namespace skerrow::bitrate
