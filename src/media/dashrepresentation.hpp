// One Representation of a received MPD, fixed once (merged segment template, base URL, ids,
// clock origin) and asked the timing questions of the DASH analysis: the newest complete
// segment at a time, when a segment became available, its URL, the initialisation segment, and
// the segment list of the time-shift window.
//
// Arithmetic: segment counts, time units and millisecond counts are computed on 128-bit
// integers and every time is range-checked, so an MPD value (@timescale, @duration, S entries,
// @startNumber) can make a representation fail with a reason but never overflow; a template with
// @timescale 0 is refused when the representation is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/src/result.hpp"
#include "common/src/url.hpp"
#include "src/media/cmafdescription.hpp"
#include "src/media/mpd.hpp"

namespace skerrow::media {

// The newest segments a description lists per representation, whatever the time-shift buffer
// says: a deep buffer of short segments (hours of one-second segments) would otherwise make
// every description, and the history of them, grow without bound.
inline constexpr std::uint64_t kMaxSegmentsPerRepresentation = 1024;

class DashRepresentation {
public:
    static common::Result<DashRepresentation> create(FileDescriptionPtr manifest, const mpd::MPD& mpd,
                                                     std::size_t period_index, std::size_t adaptation_set_index,
                                                     std::size_t representation_index,
                                                     const mpd::RandomDraw& draw = mpd::thread_random_draw);

    mpd::TemplateParams get_template_params(bool with_number, std::uint64_t number) const;
    // The initialisation segment's URL (query removed), none without @initialization.
    common::Result<std::optional<common::Url>> get_init_segment() const;
    // The URL of media segment `number` (query removed).
    common::Result<common::Url> get_segment_url(std::uint64_t number) const;
    // When segment `number` is available on the manifest clock: once it ends, on the period's
    // time line (number-based: (n - @startNumber + 1) durations; timeline: its S entry's @t plus
    // the durations up to its end), from @availabilityStartTime + Period@start.
    common::Result<SystemTime> get_clock_when_segment_available(std::uint64_t number) const;
    // The newest segment complete at `t` and the segment duration in milliseconds.
    common::Result<std::pair<std::uint64_t, std::uint64_t>> get_segment_number_and_duration(SystemTime t) const;
    // The segments of the time-shift window at DASH time `dash_time`, without reception times
    // (the builder fills those from the carousels).
    common::Result<RepresentationDescription> get_segments_description(SystemTime dash_time) const;

    const mpd::SegmentTemplate& segment_template() const { return template_; }
    const common::Url& base_url() const { return base_url_; }
    std::optional<std::int64_t> adaptation_set_id() const { return adaptation_set_id_; }
    const std::string& period_id() const { return period_id_; }
    const std::string& representation_id() const { return representation_id_; }

    // An AdaptationSet @id as a decimal integer (leading sign allowed); 0 when it is not one.
    static std::int64_t adaptation_set_id_of(std::string_view id);

private:
    DashRepresentation() = default;
    SystemTime origin() const { return origin_; }
    std::uint64_t start_number() const { return template_.start_number.value_or(0); }
    std::uint64_t timescale() const { return template_.timescale.value_or(1); }

    mpd::SegmentTemplate template_;
    std::optional<std::int64_t> adaptation_set_id_;
    FileDescriptionPtr manifest_;
    common::Url base_url_;
    std::string period_id_;
    std::string representation_id_;
    mpd::TemplateParams template_params_;
    std::optional<Nanos> time_shift_buffer_depth_;
    // @availabilityStartTime (1970 without one) plus the period's @start.
    SystemTime origin_{};
};

}  // namespace skerrow::media
