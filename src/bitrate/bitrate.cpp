#include "src/bitrate/bitrate.hpp"

#include <algorithm>
#include <ranges>

#include "common/src/log.hpp"

namespace skerrow::bitrate {

namespace {
constexpr std::string_view kTarget = "skerrow::bitrate::bitrate";
}

void Average::add(std::uint64_t bytes, Time time) {
    if (values_.empty()) first_ = time;
    // Times may go back: the latest start is the one that holds.
    cutoff_ = values_.empty() ? time - window_ : std::max(cutoff_, time - window_);
    cumulative_ += bytes;
    // Kept in time order, so that a query finds its window by bisection.
    const Time at = values_.empty() ? time : std::max(time, newest_);
    if (!values_.empty() && newest_ == at) {
        values_.back().bytes += bytes;
        values_.back().cumulative = cumulative_;
        return;
    }
    if (values_.size() == values_.capacity()) {
        values_.pop_front(first_from(cutoff_));
        // Room for a quarter of the ring at least, or the next trim would come soon again.
        if (values_.size() > values_.capacity() / 4 * 3) values_.grow();
    }
    values_.push_back(Entry{bytes, at, cumulative_});
    newest_ = at;
}

std::size_t Average::first_from(Time cutoff) const {
    const auto positions = std::views::iota(std::size_t{0}, values_.size());
    const auto first = std::ranges::partition_point(positions, [&](std::size_t i) { return values_[i].time < cutoff; });
    return static_cast<std::size_t>(first - positions.begin());
}

std::uint64_t Average::total() const {
    const std::size_t first = first_from(cutoff_);
    if (first == values_.size()) return 0;
    return values_.back().cumulative - (values_[first].cumulative - values_[first].bytes);
}

std::uint64_t Average::measure_bps(std::optional<Time> now, std::optional<Time> started) const {
    if (values_.empty()) return 0;
    const Time at = now && *now > newest_ ? *now : newest_;
    const Time cutoff = at - window_;
    const std::size_t first = first_from(cutoff);
    if (first == values_.size()) return 0;
    const Entry& e = values_[first];
    // Bytes from `e` to the newest entry (unsigned arithmetic: the running count may wrap).
    const std::uint64_t bytes = values_.back().cumulative - (e.cumulative - e.bytes);
    // Over the whole ten seconds, not the span of the packets in them: a session that sent
    // nothing for part of them did not send faster in the rest.
    const Time from = started && *started < first_ ? *started : first_;
    return rate_bps(bytes, std::min(window_, at - from));
}

Bitrate::Bitrate(Duration window, Duration step, Duration retention)
    // A step under a millisecond would divide by zero in the index arithmetic (and never
    // advance when zero): such a meter steps by one millisecond.
    : window_(window), step_(std::max<Duration>(step, std::chrono::milliseconds(1))) {
    const std::uint64_t step_ms = millis_of(step_);
    max_samples_ = std::min<std::uint64_t>(millis_of(retention) / step_ms, kMaxSamples);
}

void Bitrate::add(std::uint64_t bytes, Time time) {
    average_.add(bytes, time);

    // Trim closed buckets beyond the retention, the unstored empty ones first.
    {
        std::uint64_t excess = empty_before_ + bytes_.size() > max_samples_ ? empty_before_ + bytes_.size() - max_samples_ : 0;
        const std::uint64_t unstored = std::min(empty_before_, excess);
        empty_before_ -= unstored;
        excess -= unstored;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(first_open_, excess));
        bytes_.pop_front(n);
        first_open_ -= n;
    }

    if (!next_start_) {
        // The retention before the first packet: empty buckets, counted only. The packet opens
        // the bucket that starts with it.
        empty_before_ = max_samples_;
        bytes_.push_back(bytes);
        first_open_ = 0;
        next_start_ = time + step_;
        return;
    }

    if (*next_start_ <= time) {
        // Buckets this packet would create; beyond what a full retention keeps they would be
        // empty and trimmed, so the grid jumps ahead instead and the older buckets, all past the
        // retention by then, are dropped.
        const std::uint64_t create = static_cast<std::uint64_t>((time - *next_start_) / step_) + 1;
        if (create > max_samples_ + 1) {
            const std::uint64_t skip = create - (max_samples_ + 1);
            *next_start_ += step_ * static_cast<Duration::rep>(skip);
            bytes_.clear();
            empty_before_ = 0;
            first_open_ = 0;
        }
    }
    if (*next_start_ + window_ <= time) {
        silence_ = Silence{silence_ ? std::min(silence_->from, *next_start_) : *next_start_,
                           silence_ ? std::max(silence_->at, time) : time};
    }
    while (*next_start_ <= time) {
        bytes_.push_back(0);
        *next_start_ += step_;
    }

    // Buckets are half-open, [start, start + window): a packet at or after a bucket's end closes
    // it and counts in the following buckets only, so with a window of two steps each packet
    // counts in two. Ends grow with position, so the closed ones are the oldest. The packet counts
    // in every bucket still open.
    Time end = start_of(first_open_) + window_;
    while (first_open_ < bytes_.size() && time >= end) {
        ++first_open_;
        end += step_;
    }
    for (std::size_t i = first_open_; i < bytes_.size(); ++i) bytes_[i] += bytes;
}

std::vector<PlotData> Bitrate::measure(Time from, std::optional<Time> to) const {
    std::vector<PlotData> out;
    if (!next_start_) return out;
    if (from > *next_start_) return out;
    const std::uint64_t step_ms = millis_of(step_);
    const std::uint64_t len = empty_before_ + bytes_.size();
    const std::uint64_t v = millis_of(*next_start_ - from) / step_ms;
    const std::uint64_t d = len > v ? len - v : 0;
    std::uint64_t w = 0;
    if (to && *to <= *next_start_) w = millis_of(*next_start_ - *to) / step_ms;
    const std::uint64_t e = len > w ? len - w : 0;
    if (e < d) {
        common::log::error(kTarget, "Invalid index range start={} stop={}", d, e);
        return out;
    }
    out.reserve(e - d);
    for (std::uint64_t i = d; i < e; ++i) {
        // The grid ends at next_start_; the unstored buckets before the stored ones are empty.
        // An open bucket shows the rate of the bytes counted so far.
        const Time start = *next_start_ - step_ * static_cast<Duration::rep>(len - i);
        const std::uint64_t bps =
            i < empty_before_ ? 0 : rate_bps(bytes_[static_cast<std::size_t>(i - empty_before_)], window_);
        out.push_back(PlotData{start + Duration(window_.count() / 2), bps});
    }
    return out;
}

std::vector<Sample> Bitrate::samples() const {
    std::vector<Sample> out;
    out.reserve(bytes_.size());
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        Sample s;
        if (i < first_open_) s.bps = rate_bps(bytes_[i], window_);
        s.start = start_of(i);
        s.bytes = bytes_[i];
        out.push_back(s);
    }
    return out;
}

std::optional<Time> Bitrate::get_first_timestamp() const {
    if (bytes_.empty()) return std::nullopt;
    return start_of(0);
}

}  // namespace skerrow::bitrate
