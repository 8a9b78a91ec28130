// The HLS side of the media analysis: a media playlist becomes one representation whose segment
// times are counted back from the playlist's own reception (the last segment listed became
// available when the playlist arrived, each earlier one its successors' durations before), on
// the packet clock and on the manifest clock; a master playlist becomes one representation per
// media playlist it lists that the carousels hold.
//
// A segment duration that is negative, not a number or infinite, or durations whose sum leaves
// the range of a time, make the playlist's representation fail with that reason.
#pragma once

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

// The sum of the segment durations, each rounded to the nearest nanosecond (ties to even); none
// when a duration is negative, not a number or infinite, or the sum is too large.
std::optional<Nanos> get_playlist_duration(const hls::MediaPlaylist& playlist);

// A media playlist's representation without reception times.
common::Result<RepresentationDescription> describe_media_playlist(const hls::MediaPlaylist& playlist,
                                                                  const FileDescriptionPtr& file);

// The same with the reception times of its segments from the carousels.
boost::asio::awaitable<common::Result<RepresentationDescription>> get_representation_description(
    hls::MediaPlaylist playlist, carousels::CarouselsManager carousels, FileDescriptionPtr file);

// The media playlists of a master playlist, resolved against its location: variants first, then
// renditions with a URI, in document order, duplicates kept; one that does not resolve skipped.
common::Result<std::vector<std::string>> media_playlist_urls(const std::string& master_location,
                                                             const hls::MasterPlaylist& master);

// One representation per media playlist of the master that the carousels hold and that can be
// described; each that cannot is left out (with its reason in `left_out` when given).
boost::asio::awaitable<common::Result<std::vector<RepresentationDescription>>> get_master_playlist_description(
    carousels::CarouselsManager carousels, std::string master_location, hls::MasterPlaylist master,
    std::vector<std::string>* left_out = nullptr);

// The HLS description of one received playlist (master or media). Errors: no playlist text ("M3U8
// file not found"), a playlist that does not parse ("Fail to parse playlist"), and those of the
// steps above.
boost::asio::awaitable<common::Result<CMAFDescription>> get_cmaf_description(
    std::optional<Nanos> availability_offset, carousels::CarouselsManager carousels, FileDescriptionPtr file,
    SystemTime timestamp, std::vector<std::string>* left_out = nullptr);

}  // namespace skerrow::media::m3u8
