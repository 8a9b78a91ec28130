// The sliding-window bitrate meter behind every plotted series: packet sizes stamped with their
// capture time go into overlapping buckets of `window`, one starting every `step`; each bucket
// gives one plot point. Everything runs on packet time, so a replayed capture plots as live
// reception did. A plain value, owned by the bitrate actor's task.
//
// Every series starts with a full retention of empty buckets before its first packet
// (`max_samples` zero points); they are counted, not stored (`empty_before`), so a new session
// costs one bucket, not a retention's worth. A packet far ahead of the newest bucket creates at
// most `max_samples` + 1 buckets (the ones a full retention can keep), not one per step of the gap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "src/bitrate/average.hpp"
#include "src/bitrate/ringqueue.hpp"
#include "src/bitrate/sample.hpp"

namespace skerrow::bitrate {

// Upper bound of the buckets a meter keeps, whatever retention and step a context asks for
// (about 8 MB per meter); the defaults need 2400.
inline constexpr std::uint64_t kMaxSamples = 1'000'000;

class Bitrate {
public:
    Bitrate(Duration window, Duration step, Duration retention);

    void add(std::uint64_t bytes, Time time);
    // Asks for the meter's own fields to be brought into cache ahead of an add (a hint).
    void prefetch() const {
        const char* p = reinterpret_cast<const char*>(this);
        for (std::size_t off = 0; off < sizeof(Bitrate); off += 64) __builtin_prefetch(p + off);
    }
    // The same for the ring entries an add touches; reads the meter's fields, so it comes after
    // prefetch() has had time to bring them.
    void prefetch_entries() const {
        average_.prefetch();
        bytes_.prefetch_back();
    }
    // Plot points of the buckets in [from, to], oldest first; counted in whole steps back from
    // the start of the next bucket.
    std::vector<PlotData> measure(Time from, std::optional<Time> to) const;
    // The average of the ten seconds up to `now` (the context's packet time; the meter's newest
    // packet when absent), over the time since `started` (the context's first packet) while that
    // is under ten seconds.
    std::uint64_t measure_average_bps(std::optional<Time> now = std::nullopt,
                                      std::optional<Time> started = std::nullopt) const {
        return average_.measure_bps(now, started);
    }
    // Capture time of the first packet counted; none before it.
    std::optional<Time> first_packet_time() const { return average_.first(); }
    // Start of the oldest bucket of measured time: the first packet's while the empty buckets
    // before it are still in the retention (they are no silence), the oldest kept one after.
    std::optional<Time> get_first_timestamp() const;
    // Capture time of the newest packet counted (the latest, when times went back).
    std::optional<Time> last_packet_time() const { return average_.newest(); }
    // Start of the next bucket to create: the end of the measured time. Absent before the first packet.
    std::optional<Time> next_start() const { return next_start_; }

    // The latest silence: a packet after a window or more without any creates the buckets of
    // the silence at once, already closed (empty). `from` is the start of the first of them (the
    // earliest such start when silences followed each other), `at` the packet that ended it.
    struct Silence {
        Time from;
        Time at;
    };
    const std::optional<Silence>& last_silence() const { return silence_; }

    // The stored buckets, oldest first, as values (tests); `empty_before` empty ones precede them.
    std::vector<Sample> samples() const;
    std::uint64_t empty_before() const { return empty_before_; }
    // Position in samples() of the oldest bucket still open.
    std::size_t first_open() const { return first_open_; }
    std::uint64_t max_samples() const { return max_samples_; }
    Duration window() const { return window_; }
    Duration step() const { return step_; }

private:
    // Start of the stored bucket at `i` (up to bytes_.size(), which gives next_start_).
    Time start_of(std::size_t i) const {
        return *next_start_ - step_ * static_cast<Duration::rep>(bytes_.size() - i);
    }

    // The bytes of each stored bucket, oldest first. Buckets start one step apart, the newest
    // one step before next_start_, and span `window_`: only their counts are kept. A closed
    // bucket's count no longer changes, so its rate is computed when read.
    RingQueue<std::uint64_t> bytes_;
    std::uint64_t empty_before_ = 0;  // closed empty buckets before the stored ones
    Average average_;
    Duration window_;
    Duration step_;
    std::size_t first_open_ = 0;
    std::uint64_t max_samples_ = 0;
    std::optional<Time> next_start_;
    std::optional<Silence> silence_;
};

}  // namespace skerrow::bitrate
