#include "src/bitrate/bitrate.hpp"

#include <algorithm>

#include "common/src/log.hpp"

namespace skerrow::bitrate {

namespace {
constexpr std::string_view kTarget = "skerrow::bitrate::bitrate";
}

void Average::add(std::uint64_t bytes, Time time) {
    const Time cutoff = time - window_;
    std::size_t out = 0;
    while (out < values_.size() && values_[out].time < cutoff) total_ -= values_[out++].bytes;
    values_.pop_front(out);
    total_ += bytes;
    cumulative_ += bytes;
    // Kept in time order, so that a query finds its window by bisection.
    const Time at = values_.empty() ? time : std::max(time, values_.back().time);
    if (!values_.empty() && values_.back().time == at) {
        values_.back().bytes += bytes;
        values_.back().cumulative = cumulative_;
        return;
    }
    values_.push_back(Entry{bytes, at, cumulative_});
}

std::uint64_t Average::measure_bps(std::optional<Time> now) const {
    if (values_.empty()) return 0;
    const Time newest = values_.back().time;
    const Time at = now && *now > newest ? *now : newest;
    const Time cutoff = at - window_;
    // The first entry not before the cutoff, by bisection.
    std::size_t lo = 0;
    std::size_t hi = values_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (values_[mid].time < cutoff) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == values_.size()) return 0;
    const Entry& first = values_[lo];
    // Bytes from `first` to the newest entry (unsigned arithmetic: the running count may wrap).
    const std::uint64_t bytes = values_.back().cumulative - (first.cumulative - first.bytes);
    return rate_bps(bytes, at - first.time);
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
        std::uint64_t excess = empty_before_ + samples_.size() > max_samples_ ? empty_before_ + samples_.size() - max_samples_ : 0;
        const std::uint64_t unstored = std::min(empty_before_, excess);
        empty_before_ -= unstored;
        excess -= unstored;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(first_open_, excess));
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
        first_open_ -= n;
    }

    if (!next_start_) {
        // The retention before the first packet: empty buckets, counted only. The packet opens
        // the bucket that starts with it.
        empty_before_ = max_samples_;
        Sample s;
        s.window = window_;
        s.start = time;
        s.end = time + window_;
        s.bytes = bytes;
        samples_.push_back(s);
        first_open_ = 0;
        next_start_ = time + step_;
        return;
    }

    if (*next_start_ <= time) {
        // Buckets this packet would create; beyond what a full retention keeps they would be
        // empty and trimmed, so the grid jumps ahead instead and the older buckets, all past the
        // retention by then, are dropped (open ones closed first, though nobody reads them).
        const std::uint64_t create = static_cast<std::uint64_t>((time - *next_start_) / step_) + 1;
        if (create > max_samples_ + 1) {
            const std::uint64_t skip = create - (max_samples_ + 1);
            *next_start_ += step_ * static_cast<Duration::rep>(skip);
            samples_.clear();
            empty_before_ = 0;
            first_open_ = 0;
        }
    }
    while (*next_start_ <= time) {
        Sample s;
        s.window = window_;
        s.start = *next_start_;
        s.end = *next_start_ + window_;
        samples_.push_back(s);
        *next_start_ += step_;
    }

    for (std::size_t i = first_open_; i < samples_.size(); ++i) {
        Sample& s = samples_[i];
        if (time <= s.end) {
            s.bytes += bytes;
        } else {
            if (!s.bps) s.bps = rate_bps(s.bytes, s.window);
            ++first_open_;
        }
    }
}

std::vector<PlotData> Bitrate::measure(Time from, std::optional<Time> to) const {
    std::vector<PlotData> out;
    if (!next_start_) return out;
    if (from > *next_start_) return out;
    const std::uint64_t step_ms = millis_of(step_);
    const std::uint64_t len = empty_before_ + samples_.size();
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
        if (i < empty_before_) {
            // An unstored empty bucket: the grid ends at next_start_.
            const Time start = *next_start_ - step_ * static_cast<Duration::rep>(len - i);
            out.push_back(PlotData{start + Duration(window_.count() / 2), 0});
        } else {
            out.push_back(PlotData::from(samples_[static_cast<std::size_t>(i - empty_before_)]));
        }
    }
    return out;
}

std::optional<Time> Bitrate::get_first_timestamp() const {
    if (empty_before_ != 0 && next_start_) {
        return *next_start_ - step_ * static_cast<Duration::rep>(empty_before_ + samples_.size());
    }
    if (samples_.empty()) return std::nullopt;
    return samples_.front().start;
}

}  // namespace skerrow::bitrate
