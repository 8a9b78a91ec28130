// MPEG-7 time: a time point (absolute text, relative to a time base as a duration, or as a
// count of time units) with an optional duration or incremental duration, and the media
// relative incremental time point. Absolute time points and media time units are kept as
// written; relative offsets and time units are ISO 8601 durations.
//
// `TimeMpeg7` is also flattened into time preferences: its time point variants are aliases of
// "$value" so that they are found among the entries a host set aside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/iso8601.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::mpeg7 {

// A time point as an offset from a time base.
struct RelTimePoint {
    Duration offset;
    std::optional<std::string> time_base;

    static constexpr std::string_view record_name = "RelTimePoint";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$text", &RelTimePoint::offset),
            field("@timeBase", &RelTimePoint::time_base),
        };
    }
    bool operator==(const RelTimePoint&) const = default;
};

// A time point as a number of time units from a time base.
struct RelIncrTimePoint {
    std::int64_t count = 0;
    std::optional<Duration> time_unit;
    std::optional<std::string> time_base;

    static constexpr std::string_view record_name = "RelIncrTimePoint";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$text", &RelIncrTimePoint::count, num<std::int64_t>),
            field("@timeUnit", &RelIncrTimePoint::time_unit),
            field("@timeBase", &RelIncrTimePoint::time_base),
        };
    }
    bool operator==(const RelIncrTimePoint&) const = default;
};

// A duration as a number of time units.
struct IncrDurationMpeg7 {
    std::int64_t count = 0;
    std::optional<Duration> time_unit;

    static constexpr std::string_view record_name = "IncrDurationMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$text", &IncrDurationMpeg7::count, num<std::int64_t>),
            field("@timeUnit", &IncrDurationMpeg7::time_unit),
        };
    }
    bool operator==(const IncrDurationMpeg7&) const = default;
};

// A media time point as a number of media time units (the unit kept as written).
struct MediaRelIncrTimePointMpeg7 {
    std::int64_t count = 0;
    std::optional<std::string> media_time_unit;

    static constexpr std::string_view record_name = "MediaRelIncrTimePointMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$text", &MediaRelIncrTimePointMpeg7::count, num<std::int64_t>),
            field("@mediaTimeUnit", &MediaRelIncrTimePointMpeg7::media_time_unit),
        };
    }
    bool operator==(const MediaRelIncrTimePointMpeg7&) const = default;
};

// "TimePoint" (text as written), "RelTimePoint" or "RelIncrTimePoint".
using TimePointChoice = std::variant<std::string, RelTimePoint, RelIncrTimePoint>;

// The time point is required; the duration is optional, as the schema has it (so a time that
// is written without one reads back).
struct TimeMpeg7 {
    TimePointChoice time_point;
    std::optional<Duration> duration;
    std::optional<IncrDurationMpeg7> incr_duration;

    static constexpr std::string_view record_name = "TimeMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            field("$value", &TimeMpeg7::time_point,
                  choice<TimePointChoice>(alt("TimePoint", any_text), alt("RelTimePoint"), alt("RelIncrTimePoint")))
                .alias("TimePoint")
                .alias("RelTimePoint")
                .alias("RelIncrTimePoint"),
            field("mpeg7:Duration", &TimeMpeg7::duration, child_duration).alias("Duration"),
            field("mpeg7:IncrDuration", &TimeMpeg7::incr_duration).alias("IncrDuration"),
        };
    }
    bool operator==(const TimeMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::RelTimePoint);
RECORD_EXTERN(signalling::mpeg7::RelIncrTimePoint);
RECORD_EXTERN(signalling::mpeg7::IncrDurationMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaRelIncrTimePointMpeg7);
RECORD_EXTERN(signalling::mpeg7::TimeMpeg7);
