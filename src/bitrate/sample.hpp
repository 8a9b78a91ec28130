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

struct Sample {
    std::optional<std::uint64_t> bps;  // set when the bucket is closed
    Duration window{};
    Time start{};
    Time end{};
    std::uint64_t bytes = 0;
};

struct PlotData {
    Time time{};  // middle of the bucket
    std::uint64_t bps = 0;

    // An open bucket shows the rate of the bytes counted so far.
    static PlotData from(const Sample& s) {
        return PlotData{s.start + Duration(s.window.count() / 2), s.bps ? *s.bps : rate_bps(s.bytes, s.window)};
    }
    bool operator==(const PlotData&) const = default;
};

}  // namespace skerrow::bitrate
