#include "src/media/zappingtime.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "common/src/log.hpp"
#include "src/carousels/carouselsmanager.hpp"

namespace skerrow::media::zappingtime {

namespace {

SystemTime end_of(const carousels::FileRateSample& s) {
    // duration_ms is at most 2^64 ms, far beyond a time point: saturate rather than wrap.
    return add_millis(s.start_time, static_cast<__int128>(s.duration_ms)).value_or(SystemTime::max());
}

}  // namespace

common::Result<std::vector<ZappingTimeFile>> zapping_time_files(const carousels::FileRate& rate,
                                                                const std::string& content_location,
                                                                SystemTime reference, bool with_next) {
    const auto index = rate.find_index_received_before_timestamp(reference);
    if (!index) return common::IoError::other("Sample not found");
    const auto& samples = rate.samples();
    const auto& o = samples[*index];
    const auto& p = samples[*index == 0 ? 0 : *index - 1];
    std::vector<ZappingTimeFile> out;
    out.push_back({content_location, {o.start_time, end_of(o), p.start_time}});
    if (with_next && *index + 1 < samples.size()) {
        const auto& n = samples[*index + 1];
        out.push_back({content_location, {n.start_time, end_of(n), o.start_time}});
    }
    return out;
}

std::vector<ZappingTime> zapping_windows(std::vector<ZappingTimeFile> files) {
    std::stable_sort(files.begin(), files.end(), [](const ZappingTimeFile& a, const ZappingTimeFile& b) {
        return a.sample.start_time < b.sample.start_time;
    });
    std::set<std::string> all;
    for (const auto& f : files) all.insert(f.content_location);
    std::vector<ZappingTime> out;
    for (std::size_t k = 0; k < files.size(); ++k) {
        std::vector<ZappingTimeFile> window;
        std::set<std::string> seen;
        for (std::size_t i = k; i < files.size(); ++i) {
            if (seen.insert(files[i].content_location).second) window.push_back(files[i]);
        }
        if (seen.size() < all.size()) break;
        SystemTime m = window.front().sample.previous_start_time;
        for (const auto& f : window) m = std::min(m, f.sample.previous_start_time);
        if (!out.empty() && out.back().min_start_time > m) m = out.back().min_start_time;
        ZappingTime z;
        z.min_start_time = m;
        z.start_time = window.front().sample.start_time;
        z.end_time = window.back().sample.end_time;
        z.files = std::move(window);
        out.push_back(std::move(z));
    }
    return out;
}

boost::asio::awaitable<common::Result<std::vector<ZappingTimeFile>>> get_zapping_time_file(
    std::string content_location, carousels::CarouselsManager carousels, SystemTime reference, bool with_next) {
    common::Result<std::optional<carousels::FileRate>> rate = co_await carousels.search_file_rate(content_location);
    if (!rate.ok()) co_return std::move(rate).error();
    if (!*rate) co_return common::IoError::other("File Rate not found");
    co_return zapping_time_files(**rate, content_location, reference, with_next);
}

boost::asio::awaitable<common::Result<std::vector<ZappingTime>>> calculate_zapping_time(
    const CMAFDescription& description, carousels::CarouselsManager carousels, ZappingFailure* failure) {
    ZappingFailure ignored;
    ZappingFailure& why = failure ? *failure : ignored;
    // A needed file without a carrying that had ended by the manifest's reception.
    auto missing = [&](const std::string& location, const common::IoError& e) {
        if (e.message == "File Rate not found") {
            why = {fmt::format("{} was never received", common::debug_quote(location)), true};
        } else if (e.message == "Sample not found") {
            why = {fmt::format("no carrying of {} had ended when the manifest was received", common::debug_quote(location)),
                   true};
        } else {
            why = {e.message, false};  // the carousels manager did not answer
        }
    };
    if (description.representations.empty()) {
        why = {"no representation was described", false};
        co_return common::IoError::other("No representation");
    }
    std::vector<ZappingTimeFile> files;
    const std::string& manifest_location = description.manifest->content_location;
    // DASH: the carryings that had ended by the MPD's reception. HLS: those that had ended once
    // the description could be played, its playlists' texts arrived and the newest segment of
    // each representation received; a playlist sent again unchanged then moves nothing.
    auto playable_since = [](const RepresentationDescription& r) {
        SystemTime t = *r.manifest_arrival;
        if (!r.segments.empty() && r.segments.back().end_time) t = std::max(t, *r.segments.back().end_time);
        return t;
    };
    SystemTime reference = description.manifest_arrival.value_or(description.manifest->end_time);
    if (description.manifest_arrival) {
        for (const auto& r : description.representations) {
            if (r.manifest_arrival) reference = std::max(reference, playable_since(r));
        }
    }
    for (const auto& r : description.representations) {
        if (r.segments.size() < 2) {
            why = {fmt::format("representation {} lists {} segment{}, the newest two are needed", r.id.name(),
                               r.segments.size(), r.segments.size() == 1 ? "" : "s"),
                   false};
            co_return common::IoError::other("Not enough segments");
        }
        const SegmentDescription& s = r.segments.back();
        const SegmentDescription& q = r.segments[r.segments.size() - 2];
        if (!s.start_time || !s.end_time || !q.start_time || !q.end_time) {
            why = {fmt::format("segment {} of representation {} had not been received when the manifest was",
                               common::debug_quote(s.start_time && s.end_time ? q.url : s.url), r.id.name()),
                   false};
            co_return common::IoError::other("Segment not found");
        }
        files.push_back({s.url, {*s.start_time, *s.end_time, *q.start_time}});
        if (r.init_segment_url) {
            common::Result<std::vector<ZappingTimeFile>> init =
                co_await get_zapping_time_file(*r.init_segment_url, carousels, reference, true);
            if (!init.ok()) {
                missing(*r.init_segment_url, init.error());
                co_return std::move(init).error();
            }
            for (auto& f : *init) {
                f.sample.previous_start_time = f.sample.start_time;
                files.push_back(std::move(f));
            }
        }
        if (r.manifest && r.manifest->content_location != manifest_location) {
            common::Result<std::vector<ZappingTimeFile>> playlist =
                co_await get_zapping_time_file(r.manifest->content_location, carousels,
                                               r.manifest_arrival ? playable_since(r) : r.manifest->end_time, false);
            if (!playlist.ok()) {
                missing(r.manifest->content_location, playlist.error());
                co_return std::move(playlist).error();
            }
            for (auto& f : *playlist) files.push_back(std::move(f));
        }
    }
    common::Result<std::vector<ZappingTimeFile>> manifest =
        co_await get_zapping_time_file(manifest_location, carousels, reference, false);
    if (!manifest.ok()) {
        missing(manifest_location, manifest.error());
        co_return std::move(manifest).error();
    }
    for (auto& f : *manifest) files.push_back(std::move(f));
    co_return zapping_windows(std::move(files));
}

}  // namespace skerrow::media::zappingtime
