// The HLS side of the media analysis: a media playlist becomes one representation whose segment
// times are counted back from the first arrival of the playlist's text (the last segment listed
// became available when that text arrived, each earlier one its successors' durations before;
// an unchanged copy sent again moves nothing), on the packet clock and on the manifest clock; a
// master playlist becomes one representation per media playlist it lists that the carousels
// hold.
//
// A segment duration that is negative, not a number or infinite, or durations whose sum leaves
// the range of a time, make the playlist's representation fail with that reason.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/src/result.hpp"
#include "src/media/cmafdescription.hpp"
#include "src/media/m3u8reader.hpp"

namespace skerrow::carousels {
class CarouselsManager;
}

namespace skerrow::media::m3u8 {

// When a playlist's text first arrived: the reception its segments are timed from. A carousel
// sends a playlist again and again; a copy with the same text says nothing new about when its
// segments became available, so only a new text moves them.
struct PlaylistArrival {
    SystemTime end_time{};                  // packet time
    std::optional<SystemTime> end_nip_time;  // NIP time, when known
};

// The first arrival of each playlist's current text, noted from every successful reception of a
// playlist (by the CMAF manager, which sees them all, also those of media playlists that a master
// playlist lists). One entry per content location, dropped with the session that carried it or
// once not received for the storage duration.
class PlaylistArrivals {
public:
    void note(const std::string& location, const flute::EndpointAddress& endpoint, const std::string& text,
              PlaylistArrival at);
    // The arrival `file`'s text is timed from: the first noted reception of the same text at its
    // location when there is one, else `file`'s own reception.
    PlaylistArrival arrival_of(const FileDescription& file) const;
    void forget(const flute::EndpointAddress& endpoint);
    // Drops the playlists last received `keep_nanos` or longer before `now` (or after it: time
    // going backwards).
    void expire(SystemTime now, __int128 keep_nanos);
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string text;
        PlaylistArrival first;
        SystemTime last{};
        flute::EndpointAddress endpoint;
    };
    std::map<std::string, Entry> entries_;
};

// The sum of the segment durations, each rounded to the nearest nanosecond (ties to even); none
// when a duration is negative, not a number or infinite, or the sum is too large.
std::optional<Nanos> get_playlist_duration(const hls::MediaPlaylist& playlist);

// A media playlist's representation without reception times, its segments timed back from
// `arrival` (the first arrival of its text), or from `file`'s own reception without one.
common::Result<RepresentationDescription> describe_media_playlist(const hls::MediaPlaylist& playlist,
                                                                  const FileDescriptionPtr& file,
                                                                  std::optional<PlaylistArrival> arrival = {});

// The same with the reception times of its segments from the carousels.
boost::asio::awaitable<common::Result<RepresentationDescription>> get_representation_description(
    hls::MediaPlaylist playlist, carousels::CarouselsManager carousels, FileDescriptionPtr file,
    std::optional<PlaylistArrival> arrival = {});

// The media playlists of a master playlist, resolved against its location: variants first, then
// renditions with a URI, in document order, duplicates kept; one that does not resolve skipped.
common::Result<std::vector<std::string>> media_playlist_urls(const std::string& master_location,
                                                             const hls::MasterPlaylist& master);

// One representation per media playlist of the master that the carousels hold and that can be
// described; each that cannot is left out (with its reason in `left_out` when given).
// Each media playlist is timed from the first arrival of its text (`arrivals`, when given).
boost::asio::awaitable<common::Result<std::vector<RepresentationDescription>>> get_master_playlist_description(
    carousels::CarouselsManager carousels, std::string master_location, hls::MasterPlaylist master,
    std::vector<std::string>* left_out = nullptr, const PlaylistArrivals* arrivals = nullptr);

// The HLS description of one received playlist (master or media), every playlist timed from the
// first arrival of its text (`arrivals`, when given). Errors: no playlist text ("M3U8 file not
// found"), a playlist that does not parse ("Fail to parse playlist"), and those of the steps
// above.
boost::asio::awaitable<common::Result<CMAFDescription>> get_cmaf_description(
    std::optional<Nanos> availability_offset, carousels::CarouselsManager carousels, FileDescriptionPtr file,
    SystemTime timestamp, std::vector<std::string>* left_out = nullptr, const PlaylistArrivals* arrivals = nullptr);

}  // namespace skerrow::media::m3u8
