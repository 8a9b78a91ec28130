// The description of one reception of a presentation manifest (DASH MPD or HLS playlist): its
// representations, their segments with the times each became available and was received in a
// carousel, and the zapping windows. Built by the builder (cmafdescriptionrate), kept in the
// CMAF manager's history, written as JSON by the media routes; never read back.
//
// The manifest's carousel description is shared, not copied, between a description and its
// representations (it is immutable once built): a history of a few hundred descriptions of a
// large MPD would otherwise hold hundreds of copies of its text. The JSON form still writes it
// out in full wherever it belongs.
//
// JSON: every field in the order below, absent values as null, times as RFC 3339 in UTC with
// 0, 3, 6 or 9 fraction digits, spans as whole milliseconds in fields ending in "_ms".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/src/json_writer.hpp"
#include "src/carousels/file.hpp"
#include "src/media/mediatime.hpp"

namespace skerrow::media {

using carousels::FileDescription;
using FileDescriptionPtr = std::shared_ptr<const FileDescription>;
using CacheControl = carousels::file::CacheControl;

struct RepresentationID {
    struct MPD {
        std::string period_id;
        std::optional<std::int64_t> adaptation_set_id;
        std::string representation_id;
        bool operator==(const MPD&) const = default;
    };
    struct M3U8 {
        std::string uri;
        bool operator==(const M3U8&) const = default;
    };
    std::variant<MPD, M3U8> id;

    bool operator==(const RepresentationID&) const = default;
    // {"MPD":{...}} or {"M3U8":{"uri":...}}
    void write_json(common::JsonWriter& j) const;
    // For the log: the representation's id (DASH) or the media playlist's URL (HLS), quoted.
    std::string name() const;
};

struct SegmentDescription {
    std::string url;
    std::optional<std::uint64_t> segment_number;
    SystemTime availability_time_manifest_clock{};
    SystemTime availability_time{};
    std::optional<SystemTime> end_time;
    std::optional<SystemTime> start_time;
    std::optional<CacheControl> cache_control;

    void write_json(common::JsonWriter& j) const;
};

struct RepresentationDescription {
    FileDescriptionPtr manifest;
    RepresentationID id;
    std::vector<SegmentDescription> segments;
    std::optional<std::string> init_segment_url;
    std::uint64_t max_segment_duration_ms = 0;
    std::uint64_t timeshift_buffer_ms = 0;
    // HLS: when the media playlist's text first arrived (packet time), which its segments are
    // timed from and its carrying for the zapping time is looked for from. Not written.
    std::optional<SystemTime> manifest_arrival;

    void write_json(common::JsonWriter& j) const;
};

struct ZappingTimeSample {
    SystemTime start_time{};
    SystemTime end_time{};
    SystemTime previous_start_time{};

    bool operator==(const ZappingTimeSample&) const = default;
    void write_json(common::JsonWriter& j) const;
};

struct ZappingTimeFile {
    std::string content_location;
    ZappingTimeSample sample;

    bool operator==(const ZappingTimeFile&) const = default;
    void write_json(common::JsonWriter& j) const;
};

struct ZappingTime {
    std::vector<ZappingTimeFile> files;
    SystemTime min_start_time{};
    SystemTime start_time{};
    SystemTime end_time{};

    bool operator==(const ZappingTime&) const = default;
    void write_json(common::JsonWriter& j) const;
};

struct CMAFDescription {
    FileDescriptionPtr manifest;
    SystemTime manifest_clock{};
    SystemTime nip_time{};
    std::vector<RepresentationDescription> representations;
    std::optional<std::vector<ZappingTime>> zapping_time;
    SystemTime timestamp{};
    std::uint64_t max_segment_duration_ms = 0;
    std::uint64_t timeshift_buffer_ms = 0;
    std::optional<std::uint64_t> content_playback_availability_offset;
    // HLS: since when the description is what it is (packet time): the newest first arrival of
    // the texts of its playlists. The carryings of the zapping time are looked for from it, so a
    // playlist sent again unchanged does not stretch the windows. None (DASH): the manifest's
    // end_time. Not written.
    std::optional<SystemTime> manifest_arrival;

    void write_json(common::JsonWriter& j) const;
    std::string to_json() const;
};

}  // namespace skerrow::media
