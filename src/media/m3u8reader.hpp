// The HLS playlist reader (RFC 8216), for what the media analysis uses: of a master playlist the
// variant streams (EXT-X-STREAM-INF with its URI line, EXT-X-I-FRAME-STREAM-INF with its URI
// attribute, in document order) and the renditions of EXT-X-MEDIA; of a media playlist the
// target duration, media sequence, end marker and the segments with their #EXTINF duration and
// the EXT-X-MAP that precedes them. Other tags are skipped.
//
// Leniency: a byte order mark, blank lines and comment lines may come before #EXTM3U; attribute
// names may be surrounded by blanks. Refused: no #EXTM3U, a playlist that mixes master and media
// tags, a URI line without #EXTINF, an #EXTINF or #EXT-X-TARGETDURATION whose number does not
// read, a variant tag without its URI line. An #EXTINF duration is kept as read (negative,
// not-a-number and huge values included): the analysis decides what it can time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/src/result.hpp"

namespace skerrow::media::hls {

struct MediaSegment {
    std::string uri;
    float duration = 0;                   // seconds, from #EXTINF
    std::optional<std::string> map_uri;   // URI of an EXT-X-MAP that came right before this segment
};

struct MediaPlaylist {
    std::uint64_t target_duration = 0;  // seconds
    std::uint64_t media_sequence = 0;
    bool end_list = false;
    std::vector<MediaSegment> segments;
};

struct VariantStream {
    std::string uri;
    bool i_frame = false;
    std::optional<std::uint64_t> bandwidth;
};

struct AlternativeMedia {
    std::string type;  // AUDIO, VIDEO, SUBTITLES, CLOSED-CAPTIONS
    std::string group_id;
    std::string name;
    std::optional<std::string> uri;
};

struct MasterPlaylist {
    std::vector<VariantStream> variants;
    std::vector<AlternativeMedia> alternatives;
};

using Playlist = std::variant<MasterPlaylist, MediaPlaylist>;

// Errors: IoError InvalidData with the reason and the line number.
common::Result<Playlist> parse(std::string_view text);

}  // namespace skerrow::media::hls
