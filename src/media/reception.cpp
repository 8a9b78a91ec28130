#include "src/media/reception.hpp"

#include <fmt/format.h>

#include "common/src/log.hpp"
#include "src/media/m3u8.hpp"
#include "src/media/mpd.hpp"

namespace skerrow::media {

void apply_reception(std::vector<SegmentDescription>& segments, const carousels::SearchFilesAnswer& answer) {
    for (auto& s : segments) {
        auto it = answer.find(s.url);
        if (it == answer.end() || !it->second || it->second->file.status != carousels::FileStatus::TransferSuccess) continue;
        const FileDescription& f = it->second->file;
        s.end_time = f.end_time;
        s.start_time = f.start_time;
        s.cache_control = f.cache_control;
    }
}

boost::asio::awaitable<common::Result<void>> fill_reception(carousels::CarouselsManager carousels,
                                                            std::vector<RepresentationDescription>& representations) {
    std::vector<std::string> urls;
    for (const auto& r : representations) {
        for (const auto& s : r.segments) urls.push_back(s.url);
    }
    if (urls.empty()) co_return common::ok();
    common::Result<carousels::SearchFilesAnswer> answer = co_await carousels.search_files(std::move(urls));
    if (!answer.ok()) co_return std::move(answer).error();
    for (auto& r : representations) apply_reception(r.segments, *answer);
    co_return common::ok();
}

namespace mpd {

boost::asio::awaitable<common::Result<CMAFDescription>> get_cmaf_description(std::optional<Nanos> availability_offset,
                                                                             carousels::CarouselsManager carousels,
                                                                             FileDescriptionPtr file,
                                                                             SystemTime timestamp,
                                                                             std::vector<std::string>* left_out) {
    common::Result<CMAFDescription> d = describe(availability_offset, file, timestamp, left_out);
    if (!d.ok()) co_return std::move(d).error();
    common::Result<void> filled = co_await fill_reception(carousels, d->representations);
    if (!filled.ok()) co_return std::move(filled).error();
    co_return std::move(d).value();
}

}  // namespace mpd

namespace m3u8 {

namespace {
constexpr std::string_view kTarget = "skerrow::media::m3u8";
}

boost::asio::awaitable<common::Result<RepresentationDescription>> get_representation_description(
    hls::MediaPlaylist playlist, carousels::CarouselsManager carousels, FileDescriptionPtr file,
    std::optional<PlaylistArrival> arrival) {
    common::Result<RepresentationDescription> r = describe_media_playlist(playlist, file, arrival);
    if (!r.ok()) co_return std::move(r).error();
    std::vector<RepresentationDescription> one;
    one.push_back(std::move(r).value());
    common::Result<void> filled = co_await fill_reception(carousels, one);
    if (!filled.ok()) co_return std::move(filled).error();
    co_return std::move(one.front());
}

boost::asio::awaitable<common::Result<std::vector<RepresentationDescription>>> get_master_playlist_description(
    carousels::CarouselsManager carousels, std::string master_location, hls::MasterPlaylist master,
    std::vector<std::string>* left_out, const PlaylistArrivals* arrivals) {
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
            std::optional<PlaylistArrival> arrival;
            if (arrivals) arrival = arrivals->arrival_of(*file);
            common::Result<RepresentationDescription> r = co_await get_representation_description(
                std::get<hls::MediaPlaylist>(std::move(parsed).value()), carousels, file, arrival);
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
                                                                             std::vector<std::string>* left_out,
                                                                             const PlaylistArrivals* arrivals) {
    if (!file || !file->m3u8) co_return common::IoError(common::IoErrorKind::NotFound, "M3U8 file not found");
    std::optional<PlaylistArrival> arrival;
    if (arrivals) arrival = arrivals->arrival_of(*file);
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
            co_await get_master_playlist_description(carousels, file->content_location, std::move(*master), left_out,
                                                     arrivals);
        if (!reps.ok()) co_return std::move(reps).error();
        d.representations = std::move(reps).value();
    } else {
        common::Result<RepresentationDescription> rep = co_await get_representation_description(
            std::get<hls::MediaPlaylist>(std::move(parsed).value()), carousels, file, arrival);
        if (!rep.ok()) co_return std::move(rep).error();
        d.representations.push_back(std::move(rep).value());
    }
    // The description is what it is since the newest of its playlists' texts arrived.
    d.manifest_arrival = arrival ? arrival->end_time : file->end_time;
    for (const auto& r : d.representations) {
        d.max_segment_duration_ms = std::max(d.max_segment_duration_ms, r.max_segment_duration_ms);
        d.timeshift_buffer_ms = std::max(d.timeshift_buffer_ms, r.timeshift_buffer_ms);
        if (r.manifest_arrival && *r.manifest_arrival > *d.manifest_arrival) d.manifest_arrival = r.manifest_arrival;
    }
    co_return d;
}

}  // namespace m3u8

}  // namespace skerrow::media
