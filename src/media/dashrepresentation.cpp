#include "src/media/dashrepresentation.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace skerrow::media {

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

common::IoError out_of_range() { return common::IoError::other("Time out of range"); }

// The segments one S entry covers: @r + 1 (so -1 counts none), 1 without @r.
u128 entry_count(const mpd::S& s) {
    if (!s.r) return 1;
    return *s.r < 0 ? 0 : static_cast<u128>(*s.r) + 1;
}

}  // namespace

std::int64_t DashRepresentation::adaptation_set_id_of(std::string_view id) {
    if (!id.empty() && id.front() == '+') {
        id.remove_prefix(1);
        if (!id.empty() && id.front() == '-') return 0;
    }
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
    if (id.empty() || ec != std::errc() || p != id.data() + id.size()) return 0;
    return v;
}

common::Result<DashRepresentation> DashRepresentation::create(FileDescriptionPtr manifest, const mpd::MPD& mpd,
                                                              std::size_t period_index, std::size_t adaptation_set_index,
                                                              std::size_t representation_index,
                                                              const mpd::RandomDraw& draw) {
    if (!manifest) return common::IoError::other("no manifest");
    auto manifest_url = common::Url::parse(manifest->content_location);
    if (!manifest_url.ok()) {
        return common::IoError::other("Fail to parse content location: " + std::string(manifest_url.message()));
    }
    if (period_index >= mpd.period.size()) return common::IoError::other("fail to get period");
    const mpd::Period& period = mpd.period[period_index];
    if (adaptation_set_index >= period.adaptation_set.size()) return common::IoError::other("fail to get adaptation");
    const mpd::AdaptationSet& set = period.adaptation_set[adaptation_set_index];
    if (representation_index >= set.representation.size()) return common::IoError::other("fail to get representation");
    const mpd::Representation& rep = set.representation[representation_index];
    for (const auto* why : {&period.invalid, &set.invalid, &rep.invalid}) {
        if (*why) return common::IoError::other(**why);
    }

    SK_TRY(common::Url base, mpd::get_base_url(*manifest_url, mpd, period, set, rep, draw));
    const auto templates = mpd::get_templates(period, &set, &rep);
    if (templates.empty()) return common::IoError::other("representation without template is not supported");

    DashRepresentation r;
    r.template_ = mpd::merge_templates(templates);
    if (r.template_.invalid) return common::IoError::other("invalid segment template: " + *r.template_.invalid);
    if (r.template_.timescale && *r.template_.timescale == 0) {
        return common::IoError::other("invalid segment template: @timescale is 0");
    }
    if (r.template_.duration && !(std::isfinite(*r.template_.duration) && *r.template_.duration >= 0)) {
        return common::IoError::other(fmt::format("invalid segment template: @duration {}", *r.template_.duration));
    }
    if (set.id) r.adaptation_set_id_ = adaptation_set_id_of(*set.id);
    r.manifest_ = std::move(manifest);
    r.base_url_ = std::move(base);
    r.period_id_ = period.id.value_or("");
    r.representation_id_ = rep.id.value_or("");
    r.template_params_.representation_id = rep.id;
    if (rep.bandwidth) r.template_params_.bandwidth = std::to_string(*rep.bandwidth);
    r.time_shift_buffer_depth_ = mpd.time_shift_buffer_depth;
    // The period's segments count from its own start, @start after @availabilityStartTime.
    auto origin = add_nanos(mpd.availability_start_time.value_or(SystemTime{}), period.start ? period.start->count() : 0);
    if (!origin) return out_of_range();
    r.origin_ = *origin;
    return r;
}

mpd::TemplateParams DashRepresentation::get_template_params(bool with_number, std::uint64_t number) const {
    mpd::TemplateParams p = template_params_;
    if (with_number) {
        p.number = std::to_string(number);
    } else {
        p.number.reset();
    }
    return p;
}

namespace {
common::Result<common::Url> expand_and_join(const common::Url& base, const std::string& tmpl,
                                            const mpd::TemplateParams& params) {
    auto joined = base.join(mpd::resolve_url_template(tmpl, params));
    if (!joined.ok()) return common::IoError::other(std::string(joined.message()));
    common::Url u = std::move(joined).value();
    u.remove_query();
    return u;
}
}  // namespace

common::Result<common::Url> DashRepresentation::get_segment_url(std::uint64_t number) const {
    if (!template_.media) return common::IoError::other("No media template");
    return expand_and_join(base_url_, *template_.media, get_template_params(true, number));
}

common::Result<std::optional<common::Url>> DashRepresentation::get_init_segment() const {
    if (!template_.initialization) return std::optional<common::Url>();
    SK_TRY(common::Url u, expand_and_join(base_url_, *template_.initialization, get_template_params(false, 0)));
    return std::optional<common::Url>(std::move(u));
}

common::Result<SystemTime> DashRepresentation::get_clock_when_segment_available(std::uint64_t n) const {
    const std::uint64_t first = start_number();
    const u128 scale = timescale();
    if (!template_.segment_timeline) {
        // Number-based: segment n ends (and is available) (n - F + 1) durations after the origin;
        // n = F - 1 is the origin itself, smaller numbers do not exist.
        if (static_cast<u128>(n) + 1 < first) {
            return common::IoError::other(fmt::format("Segment number {} is < start number {}", n, first));
        }
        const double d = template_.duration.value_or(0);
        const double count = static_cast<double>(static_cast<u128>(n) + 1 - first);
        const u128 units = saturating_u64(d * count);
        const u128 ms = units * 1000 / scale;
        auto t = add_millis(origin(), static_cast<i128>(ms));
        if (!t) return out_of_range();
        return *t;
    }
    if (n < first) return common::IoError::other(fmt::format("Segment number {} is < start number {}", n, first));
    const auto& entries = *template_.segment_timeline;
    if (entries.empty()) return common::IoError::other("Not segments available");
    // The entry that lists n (numbers F + P .. F + P + k - 1); a number past the timeline is
    // counted on from the last entry.
    u128 passed = 0;
    const mpd::S* chosen = &entries.back();
    u128 chosen_passed = 0;
    for (const auto& s : entries) {
        const u128 k = entry_count(s);
        chosen_passed = passed;
        if (static_cast<u128>(n) < static_cast<u128>(first) + passed + k) {
            chosen = &s;
            break;
        }
        passed += k;  // at most 2^63 per entry: no realistic list reaches 2^128
    }
    // Available once it ends: the entry's own @t (0 without one, not the end of the entry
    // before) plus (index + 1) durations.
    const u128 index = static_cast<u128>(n) - first - chosen_passed;
    u128 units = 0;
    if (__builtin_mul_overflow(index + 1, static_cast<u128>(chosen->d), &units) ||
        __builtin_add_overflow(units, static_cast<u128>(chosen->t.value_or(0)), &units) ||
        units > std::numeric_limits<u128>::max() / 1000) {
        return out_of_range();
    }
    const u128 ms = units * 1000 / scale;
    if (ms > static_cast<u128>(std::numeric_limits<std::int64_t>::max())) return out_of_range();
    auto t = add_millis(origin(), static_cast<i128>(ms));
    if (!t) return out_of_range();
    return *t;
}

common::Result<std::pair<std::uint64_t, std::uint64_t>> DashRepresentation::get_segment_number_and_duration(
    SystemTime t) const {
    const u128 first = start_number();
    const u128 scale = timescale();
    if (!template_.segment_timeline) {
        const double d = template_.duration.value_or(0);
        if (d == 0) return common::IoError::other("No segment duration in template");
        const i128 e_ms = (nanos_of(t) - nanos_of(origin())) / 1'000'000;  // truncated toward zero
        const i128 units = e_ms * static_cast<i128>(scale);                 // < 2^128: no overflow
        const double c = std::floor(std::floor(static_cast<double>(units) / 1000.0) / d);
        const u128 v = first + saturating_u64(c);
        if (v > std::numeric_limits<std::uint64_t>::max()) return common::IoError::other("Add overlap");
        if (v == 0) return common::IoError::other("Sub overlap");
        const u128 ms = static_cast<u128>(saturating_u64(d * 1000.0)) / scale;
        return std::pair<std::uint64_t, std::uint64_t>(static_cast<std::uint64_t>(v - 1),
                                                       static_cast<std::uint64_t>(ms));
    }
    const auto& entries = *template_.segment_timeline;
    if (entries.empty()) return common::IoError::other("Timeline without segments");
    u128 total = 0;
    for (const auto& s : entries) total += entry_count(s);
    const u128 v = first + total;
    if (v > std::numeric_limits<std::uint64_t>::max()) return common::IoError::other("Add overlap");
    if (v == 0) return common::IoError::other("Sub overlap");
    const u128 ms = static_cast<u128>(entries.back().d) * 1000 / scale;
    if (ms > std::numeric_limits<std::uint64_t>::max()) return out_of_range();
    return std::pair<std::uint64_t, std::uint64_t>(static_cast<std::uint64_t>(v - 1), static_cast<std::uint64_t>(ms));
}

common::Result<RepresentationDescription> DashRepresentation::get_segments_description(SystemTime dash_time) const {
    SK_TRY(const auto newest, get_segment_number_and_duration(dash_time));
    const auto [last, duration_ms] = newest;
    const std::uint64_t first = start_number();

    std::uint64_t count = 1;
    const double d = template_.duration.value_or(0);
    if (d != 0 && time_shift_buffer_depth_) {
        const double buffer_ms = static_cast<double>(millis_of(*time_shift_buffer_depth_));
        count = saturating_u64(buffer_ms * static_cast<double>(timescale()) / 1000.0 / d);
    }
    // Segments before the start number do not exist: the window stops there.
    const std::uint64_t available = last + 1 >= first ? last + 1 - first : 0;
    count = std::min({count, available, kMaxSegmentsPerRepresentation});

    const i128 delta = nanos_of(dash_time) - nanos_of(manifest_->end_time);
    RepresentationDescription r;
    r.manifest = manifest_;
    r.id.id = RepresentationID::MPD{period_id_, adaptation_set_id_, representation_id_};
    r.segments.reserve(count);
    for (std::uint64_t n = last - count + 1; count != 0 && n <= last; ++n) {
        SK_TRY(common::Url url, get_segment_url(n));
        SK_TRY(const SystemTime available_at, get_clock_when_segment_available(n));
        auto on_packet_clock = add_nanos(available_at, -delta);
        if (!on_packet_clock) return out_of_range();
        SegmentDescription s;
        s.url = url.href();
        s.segment_number = n;
        s.availability_time_manifest_clock = available_at;
        s.availability_time = *on_packet_clock;
        r.segments.push_back(std::move(s));
        if (n == last) break;
    }
    if (auto init = get_init_segment(); init.ok() && *init) r.init_segment_url = (*init)->href();
    r.max_segment_duration_ms = duration_ms;
    const std::uint64_t buffer_ms = time_shift_buffer_depth_ ? millis_of(*time_shift_buffer_depth_) : 0;
    r.timeshift_buffer_ms = buffer_ms + duration_ms < buffer_ms ? std::numeric_limits<std::uint64_t>::max()
                                                                 : buffer_ms + duration_ms;
    return r;
}

}  // namespace skerrow::media
