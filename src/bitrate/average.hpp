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
    // / the ten seconds in ms, or / the time since `started` while that is shorter; 0 when no
    // packet is that recent or under 1 ms has passed. `started` is the first packet of the
    // context the series belongs to (this series' own first packet when absent or later): every
    // series of a context divides by the same time, so the parts add up to the whole, and a
    // series that begins late rises over its first ten seconds. A silence inside the ten seconds
    // thus lowers the average, and a series that went silent falls to 0 ten seconds after its
    // last packet, while the context's time goes on.
    std::uint64_t measure_bps(std::optional<Time> now = std::nullopt, std::optional<Time> started = std::nullopt) const;

    // Time of the first packet counted; none before it.
    std::optional<Time> first() const { return values_.empty() ? std::nullopt : std::optional<Time>(first_); }

    // Time of the newest packet counted; none before the first.
    std::optional<Time> newest() const { return values_.empty() ? std::nullopt : std::optional<Time>(newest_); }
    // The bytes and entries from the latest start of the ten seconds of a packet counted (tests).
    std::uint64_t total() const;
    std::size_t size() const { return values_.size() - first_from(cutoff_); }
    // Brings the entries an add touches into cache (a hint).
    void prefetch() const { values_.prefetch_back(); }

private:
    // The packets of one time: a window starts at an entry's time, so packets of the same time
    // always fall in or out of it together.
    struct Entry {
        std::uint64_t bytes = 0;
        Time time{};       // later than the entry before it
        std::uint64_t cumulative = 0;  // bytes of every entry up to this one, wrapping
    };
    // Position of the first entry at or after `cutoff` (size() when none), by bisection.
    std::size_t first_from(Time cutoff) const;

    // Oldest first. An entry before the ten seconds of a packet counted is read no more (a
    // query's ten seconds end no earlier); such entries go when the ring is full, many at a
    // time, so that a packet touches neither end of the ring but the slot it fills.
    RingQueue<Entry> values_;
    Duration window_ = std::chrono::seconds(10);
    Time first_{};   // time of the first packet counted
    Time newest_{};  // time of the newest entry
    Time cutoff_{};  // the latest start of the ten seconds of a packet counted
    std::uint64_t cumulative_ = 0;
};

}  // namespace skerrow::bitrate
