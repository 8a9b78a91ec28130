/*
 * Times a media playlist's segments by walking from last to first and subtracting durations from
 * one arrival, and resolves the addresses a master playlist lists. PlaylistArrivals remembers, per
 * content location, when the current text first came in: note fills it, arrival_of answers from
 * it, and forget and expire drop entries. Such an answer is what describe_media_playlist takes as
 * its optional last argument; without one it starts from the file's own reception.
 */
#include "src/media/m3u8.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/src/url.hpp"

namespace skerrow::media::m3u8 {

namespace {

bool valid_duration(float d) { return std::isfinite(d) && d >= 0; }

common::IoError out_of_range() { return common::IoError::other("Time out of range"); }

}  // namespace

std::optional<Nanos> get_playlist_duration(const hls::MediaPlaylist& playlist) {
    __int128 total = 0;
    for (const auto& s : playlist.segments) {
        if (!valid_duration(s.duration)) return std::nullopt;
        const double ns = std::nearbyint(static_cast<double>(s.duration) * 1e9);  // ties to even
        // A finite float can reach about 3.4e38 seconds, too large in nanoseconds even for 128
        // bits, so this bound has to come before the cast. It lies slightly above the 64-bit
        // maximum of about 9.22e18; the check on the running sum catches what falls between.
        if (ns > 9.3e18) return std::nullopt;
        total += static_cast<__int128>(ns);
        if (total > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    }
    return Nanos(static_cast<std::int64_t>(total));
}

void PlaylistArrivals::note(const std::string& location, const flute::EndpointAddress& endpoint,
                            const std::string& text, PlaylistArrival at) {
    auto it = entries_.find(location);
    if (it == entries_.end()) {
        entries_.emplace(location, Entry{text, at, at.end_time, endpoint});
        return;
    }
    Entry& e = it->second;
    // Another text, or one received before the noted first arrival (a replay starting over),
    // arrives now.
    if (e.text != text || at.end_time < e.first.end_time) {
        e.text = text;
        e.first = at;
    }
    // Refreshed by unchanged copies too, so expire counts from the latest reception and forget
    // goes by the endpoint that sent last. The same text at 100 s and again at 130 s leaves first
    // at 100 s and last at 130 s.
    e.last = at.end_time;
    e.endpoint = endpoint;
}

PlaylistArrival PlaylistArrivals::arrival_of(const FileDescription& file) const {
    const PlaylistArrival own{file.end_time, file.end_nip_time};
    if (!file.m3u8) return own;
    auto it = entries_.find(file.content_location);
    // A file received before the noted arrival keeps its own times, or its segments would be timed
    // from a reception later than its own.
    if (it == entries_.end() || it->second.text != *file.m3u8 || file.end_time < it->second.first.end_time) return own;
    return it->second.first;
}

void PlaylistArrivals::forget(const flute::EndpointAddress& endpoint) {
    std::erase_if(entries_, [&](const auto& e) { return e.second.endpoint == endpoint; });
}

void PlaylistArrivals::expire(SystemTime now, __int128 keep_nanos) {
    std::erase_if(entries_, [&](const auto& e) {
        const __int128 age = nanos_of(now) - nanos_of(e.second.last);
        return age < 0 || age >= keep_nanos;
    });
}

common::Result<RepresentationDescription> describe_media_playlist(const hls::MediaPlaylist& playlist,
                                                                  const FileDescriptionPtr& file,
                                                                  std::optional<PlaylistArrival> arrival) {
    auto base = common::Url::parse(file->content_location);
    if (!base.ok()) return common::IoError::other("Fail to parse URL: " + std::string(base.message()));
    // Checked here as well as in get_playlist_duration, which returns no reason, so that the error
    // can name the segment.
    for (const auto& s : playlist.segments) {
        if (!valid_duration(s.duration)) {
            return common::IoError::other(
                fmt::format("invalid segment duration {} for {}", s.duration, common::debug_quote(s.uri)));
        }
    }
    const auto total = get_playlist_duration(playlist);
    if (!total) return common::IoError::other("playlist duration out of range");
    // Keeps the later multiplication by 1000 within 64 bits.
    if (playlist.target_duration > std::numeric_limits<std::uint64_t>::max() / 1000) {
        return common::IoError::other(fmt::format("target duration {} out of range", playlist.target_duration));
    }

    RepresentationDescription r;
    // Only the first segment's map is used. One that does not resolve leaves the init URL unset,
    // whereas a segment URI that does not resolve fails the whole description.
    if (!playlist.segments.empty() && playlist.segments.front().map_uri) {
        if (auto init = base->join(*playlist.segments.front().map_uri); init.ok()) r.init_segment_url = init->href();
    }
    r.id.id = RepresentationID::M3U8{base->href()};
    r.manifest = file;
    r.max_segment_duration_ms = playlist.target_duration * 1000;
    r.timeshift_buffer_ms = millis_of(*total);

    // Backwards from the first arrival of the playlist's text, on both clocks.
    const PlaylistArrival from = arrival.value_or(PlaylistArrival{file->end_time, file->end_nip_time});
    r.manifest_arrival = from.end_time;
    SystemTime packet = from.end_time;
    SystemTime manifest = from.end_nip_time.value_or(from.end_time);
    r.segments.resize(playlist.segments.size());
    // Each segment takes the current times before its own duration is subtracted. With durations
    // of 6, 6 and 4 s and an arrival at 100 s, the last is available at 100 s, the second at 96 s
    // and the first at 90 s.
    for (std::size_t i = playlist.segments.size(); i-- > 0;) {
        const auto& seg = playlist.segments[i];
        auto url = base->join(seg.uri);
        if (!url.ok()) return common::IoError::other("Fail to join URL: " + std::string(url.message()));
        SegmentDescription& s = r.segments[i];
        s.url = url->href();
        s.availability_time_manifest_clock = manifest;
        s.availability_time = packet;
        const float ms = seg.duration * 1000.0f;  // single precision, as the playlist's value
        const std::int64_t back = saturating_i64(static_cast<double>(ms));
        auto p = add_millis(packet, -static_cast<__int128>(back));
        auto m = add_millis(manifest, -static_cast<__int128>(back));
        if (!p || !m) return out_of_range();
        packet = *p;
        manifest = *m;
    }
    return r;
}

common::Result<std::vector<std::string>> media_playlist_urls(const std::string& master_location,
                                                             const hls::MasterPlaylist& master) {
    auto base = common::Url::parse(master_location);
    if (!base.ok()) return common::IoError::other("Fail to parse URL: " + std::string(base.message()));
    std::vector<std::string> urls;
    auto add = [&](const std::string& uri) {
        // Only a master location that does not parse fails the call, so the list can come back
        // empty.
        if (auto u = base->join(uri); u.ok()) urls.push_back(u->href());
    };
    for (const auto& v : master.variants) add(v.uri);
    for (const auto& a : master.alternatives) {
        if (a.uri) add(*a.uri);
    }
    return urls;
}

}  // namespace skerrow::media::m3u8
