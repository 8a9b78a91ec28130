#include "src/media/m3u8.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/src/log.hpp"
#include "common/src/url.hpp"
#include "src/carousels/carouselsmanager.hpp"
#include "src/media/reception.hpp"

namespace skerrow::media::m3u8 {

namespace {

constexpr std::string_view kTarget = "skerrow::media::m3u8";

bool valid_duration(float d) { return std::isfinite(d) && d >= 0; }

common::IoError out_of_range() { return common::IoError::other("Time out of range"); }

}  // namespace

std::optional<Nanos> get_playlist_duration(const hls::MediaPlaylist& playlist) {
    __int128 total = 0;
    for (const auto& s : playlist.segments) {
        if (!valid_duration(s.duration)) return std::nullopt;
        const double ns = std::nearbyint(static_cast<double>(s.duration) * 1e9);  // ties to even
        if (ns > 9.3e18) return std::nullopt;
        total += static_cast<__int128>(ns);
        if (total > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    }
    return Nanos(static_cast<std::int64_t>(total));
}

common::Result<RepresentationDescription> describe_media_playlist(const hls::MediaPlaylist& playlist,
                                                                  const FileDescriptionPtr& file) {
    auto base = common::Url::parse(file->content_location);
    if (!base.ok()) return common::IoError::other("Fail to parse URL: " + std::string(base.message()));
    for (const auto& s : playlist.segments) {
        if (!valid_duration(s.duration)) {
            return common::IoError::other(
                fmt::format("invalid segment duration {} for {}", s.duration, common::debug_quote(s.uri)));
        }
    }
    const auto total = get_playlist_duration(playlist);
    if (!total) return common::IoError::other("playlist duration out of range");
    if (playlist.target_duration > std::numeric_limits<std::uint64_t>::max() / 1000) {
        return common::IoError::other(fmt::format("target duration {} out of range", playlist.target_duration));
    }

    RepresentationDescription r;
    if (!playlist.segments.empty() && playlist.segments.front().map_uri) {
        if (auto init = base->join(*playlist.segments.front().map_uri); init.ok()) r.init_segment_url = init->href();
    }
    r.id.id = RepresentationID::M3U8{base->href()};
    r.manifest = file;
    r.max_segment_duration_ms = playlist.target_duration * 1000;
    r.timeshift_buffer_ms = millis_of(*total);

    // Backwards from the playlist's own arrival, on both clocks.
    SystemTime packet = file->end_time;
    SystemTime manifest = file->end_nip_time.value_or(file->end_time);
    r.segments.resize(playlist.segments.size());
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

boost::asio::awaitable<common::Result<RepresentationDescription>> get_representation_description(
    hls::MediaPlaylist playlist, carousels::CarouselsManager carousels, FileDescriptionPtr file) {
    common::Result<RepresentationDescription> r = describe_media_playlist(playlist, file);
    if (!r.ok()) co_return std::move(r).error();
    std::vector<RepresentationDescription> one;
    one.push_back(std::move(r).value());
    common::Result<void> filled = co_await fill_reception(carousels, one);
    if (!filled.ok()) co_return std::move(filled).error();
    co_return std::move(one.front());
}

common::Result<std::vector<std::string>> media_playlist_urls(const std::string& master_location,
                                                             const hls::MasterPlaylist& master) {
    auto base = common::Url::parse(master_location);
    if (!base.ok()) return common::IoError::other("Fail to parse URL: " + std::string(base.message()));
    std::vector<std::string> urls;
    auto add = [&](const std::string& uri) {
        if (auto u = base->join(uri); u.ok()) urls.push_back(u->href());
    };
    for (const auto& v : master.variants) add(v.uri);
    for (const auto& a : master.alternatives) {
        if (a.uri) add(*a.uri);
    }
    return urls;
}

boost::asio::awaitable<common::Result<std::vector<RepresentationDescription>>> get_master_playlist_description(
    carousels::CarouselsManager carousels, std::string master_location, hls::MasterPlaylist master,
    std::vector<std::string>* left_out) {
    common::Result<std::vector<std::string>> urls = media_playlist_urls(master_location, master);
    if (!urls.ok()) co_return std::move(urls).error();
    common::Result<carousels::SearchFilesAnswer> found = co_await carousels.search_files(*urls);
    if (!found.ok()) co_return std::move(found).error();
    std::vector<RepresentationDescription> out;
    for (const auto& url : *urls) {
        auto it = found->find(url);
        if (it == found->end() || !it->second || !it->second->file.m3u8) continue;  // not received (yet)
        auto file = std::make_shared<const FileDescription>(it->second->file);
        auto parsed = hls::parse(*file->m3u8);
        std::string why;
        if (!parsed.ok()) {
            why = "playlist does not parse: " + parsed.error().message;
        } else if (!std::holds_alternative<hls::MediaPlaylist>(*parsed)) {
            why = "a master playlist where a media playlist was expected";
        } else {
            common::Result<RepresentationDescription> r = co_await get_representation_description(
                std::get<hls::MediaPlaylist>(std::move(parsed).value()), carousels, file);
            if (r.ok()) {
                out.push_back(std::move(r).value());
                continue;
            }
            why = r.error().message;
        }
        if (left_out) left_out->push_back(fmt::format("media playlist {} left out: {}", common::debug_quote(url), why));
    }
    co_return out;
}

boost::asio::awaitable<common::Result<CMAFDescription>> get_cmaf_description(std::optional<Nanos> availability_offset,
                                                                             carousels::CarouselsManager carousels,
                                                                             FileDescriptionPtr file,
                                                                             SystemTime timestamp,
                                                                             std::vector<std::string>* left_out) {
    if (!file || !file->m3u8) co_return common::IoError(common::IoErrorKind::NotFound, "M3U8 file not found");
    CMAFDescription d;
    d.manifest = file;
    d.manifest_clock = file->end_nip_time.value_or(file->end_time);
    d.nip_time = d.manifest_clock;
    d.timestamp = timestamp;
    if (availability_offset) d.content_playback_availability_offset = millis_of(*availability_offset);
    auto parsed = hls::parse(*file->m3u8);
    if (!parsed.ok()) {
        common::log::debug(kTarget, "Playlist {}: {}", common::debug_quote(file->content_location),
                           parsed.error().message);
        co_return common::IoError::other("Fail to parse playlist");
    }
    if (auto* master = std::get_if<hls::MasterPlaylist>(&*parsed)) {
        common::Result<std::vector<RepresentationDescription>> reps =
            co_await get_master_playlist_description(carousels, file->content_location, std::move(*master), left_out);
        if (!reps.ok()) co_return std::move(reps).error();
        d.representations = std::move(reps).value();
    } else {
        common::Result<RepresentationDescription> rep = co_await get_representation_description(
            std::get<hls::MediaPlaylist>(std::move(parsed).value()), carousels, file);
        if (!rep.ok()) co_return std::move(rep).error();
        d.representations.push_back(std::move(rep).value());
    }
    for (const auto& r : d.representations) {
        d.max_segment_duration_ms = std::max(d.max_segment_duration_ms, r.max_segment_duration_ms);
        d.timeshift_buffer_ms = std::max(d.timeshift_buffer_ms, r.timeshift_buffer_ms);
    }
    co_return d;
}

}  // namespace skerrow::media::m3u8
