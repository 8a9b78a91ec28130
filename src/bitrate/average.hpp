// Running byte count over the last ten seconds of packet time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "src/bitrate/ringqueue.hpp"
#include "src/bitrate/sample.hpp"

namespace skerrow::bitrate {

class Average {
public:
    void add(std::uint64_t bytes, Time time);
    // The bytes of the ten seconds up to `now` (the newest packet when absent or earlier) * 8000
    // / (now - the oldest of them, in ms); 0 when no packet is that recent or the span is under
    // 1 ms. A series that went silent thus falls to 0 ten seconds after its last packet, while
    // the context's time goes on.
    std::uint64_t measure_bps(std::optional<Time> now = std::nullopt) const;

    // Time of the newest packet counted; none before the first.
    std::optional<Time> newest() const {
        return values_.empty() ? std::nullopt : std::optional<Time>(values_.back().time);
    }
    std::uint64_t total() const { return total_; }
    std::size_t size() const { return values_.size(); }

private:
    // The packets of one time: a window starts at an entry's time, so packets of the same time
    // always fall in or out of it together.
    struct Entry {
        std::uint64_t bytes = 0;
        Time time{};       // later than the entry before it
        std::uint64_t cumulative = 0;  // bytes of every entry up to this one, wrapping
    };
    RingQueue<Entry> values_;  // oldest first
    Duration window_ = std::chrono::seconds(10);
    std::uint64_t total_ = 0;
    std::uint64_t cumulative_ = 0;
};

}  // namespace skerrow::bitrate
