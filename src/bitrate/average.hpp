// Running byte count over the last ten seconds of packet time.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

#include "src/bitrate/sample.hpp"

namespace skerrow::bitrate {

class Average {
public:
    void add(std::uint64_t bytes, Time time);
    // total * 8000 / (newest - oldest in ms); 0 with fewer than two packets or a span under 1 ms.
    std::uint64_t measure_bps() const;

    std::uint64_t total() const { return total_; }
    std::size_t size() const { return values_.size(); }

private:
    std::deque<std::pair<std::uint64_t, Time>> values_;  // oldest first
    Duration window_ = std::chrono::seconds(10);
    std::uint64_t total_ = 0;
};

}  // namespace skerrow::bitrate
