// MPEG-7 parts of a medium: a byte position (offset and length), a media time (a media time
// point with an optional duration, given as an MPEG-7 media duration text or as a count of
// media time units). Time points and durations are kept as written, never interpreted.
//
// `MediaTime` and `MediaTimeMpeg7` differ only in the written name of the time point
// ("MediaTimePoint" / "mpeg7:MediaTimePoint"); `MediaIncrDuration` and
// `MediaIncrDurationMpeg7` only in their type names: each pair is one table over a name tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::mpeg7 {

struct BytePosition {
    std::uint32_t offset = 0;
    std::optional<std::uint32_t> length;

    static constexpr std::string_view record_name = "BytePosition";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@offset", &BytePosition::offset, num<std::uint32_t>),
            field("@length", &BytePosition::length, num<std::uint32_t>),
        };
    }
    bool operator==(const BytePosition&) const = default;
};

namespace mediatime_detail {
struct MediaIncrDurationName {
    static constexpr std::string_view value = "MediaIncrDuration";
};
struct MediaIncrDurationMpeg7Name {
    static constexpr std::string_view value = "MediaIncrDurationMpeg7";
};
struct MediaTimeNames {
    static constexpr std::string_view value = "MediaTime";
    static constexpr std::string_view time_point = "MediaTimePoint";
};
struct MediaTimeMpeg7Names {
    static constexpr std::string_view value = "MediaTimeMpeg7";
    static constexpr std::string_view time_point = "mpeg7:MediaTimePoint";
};
}  // namespace mediatime_detail

// A duration as a count of media time units. The unit is kept as written: the schema types it
// as an MPEG-7 media duration text (such as "PT1N25F"), not as a number.
template <class Name>
struct BasicMediaIncrDuration {
    std::uint32_t value = 0;
    std::optional<std::string> media_time_unit;

    static constexpr std::string_view record_name = Name::value;
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$value", &BasicMediaIncrDuration::value, content_num<std::uint32_t>).alias("$text"),
            field("@mediaTimeUnit", &BasicMediaIncrDuration::media_time_unit),
        };
    }
    bool operator==(const BasicMediaIncrDuration&) const = default;
};
using MediaIncrDuration = BasicMediaIncrDuration<mediatime_detail::MediaIncrDurationName>;
using MediaIncrDurationMpeg7 = BasicMediaIncrDuration<mediatime_detail::MediaIncrDurationMpeg7Name>;

// The duration of a media time: "MediaDuration" (text as written) or "MediaIncrDuration".
using MediaDurationChoice = std::variant<std::string, MediaIncrDuration>;
inline constexpr auto media_duration_choice() {
    using namespace common::record;
    return choice<MediaDurationChoice>(alt("MediaDuration", any_text), alt("MediaIncrDuration"));
}

// A media time: its time point (required, as the schema has it) and an optional duration.
template <class Names>
struct BasicMediaTime {
    std::string media_time_point;
    std::optional<MediaDurationChoice> duration;

    static constexpr std::string_view record_name = Names::value;
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field(Names::time_point, &BasicMediaTime::media_time_point, any_text).alias("MediaTimePoint"),
            // Variant names as aliases: read from entries set aside, children reach "$value"
            // only by name.
            field("$value", &BasicMediaTime::duration, media_duration_choice())
                .alias("MediaDuration")
                .alias("MediaIncrDuration"),
        };
    }
    bool operator==(const BasicMediaTime&) const = default;
};
using MediaTime = BasicMediaTime<mediatime_detail::MediaTimeNames>;
using MediaTimeMpeg7 = BasicMediaTime<mediatime_detail::MediaTimeMpeg7Names>;

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::BytePosition);
RECORD_EXTERN(signalling::mpeg7::MediaIncrDuration);
RECORD_EXTERN(signalling::mpeg7::MediaIncrDurationMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaTime);
RECORD_EXTERN(signalling::mpeg7::MediaTimeMpeg7);
