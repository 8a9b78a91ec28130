// The MPEG-7 description header: an identifier and the time property group (time base and
// time unit). It is never an element of its own: places, agents, classification scheme bases,
// the entry points' organisation and the user preference records flatten it in, so its three
// attributes stand on the host element and its JSON keys come first in the host's object.
// The time base and unit are kept as texts (neither a path nor a duration is interpreted).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::mpeg7 {

struct TimePropertyGrpMpeg7 {
    std::optional<std::string> time_base;
    std::optional<std::string> time_unit;

    static constexpr std::string_view record_name = "TimePropertyGrpMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@timeBase", &TimePropertyGrpMpeg7::time_base),
            field("@timeUnit", &TimePropertyGrpMpeg7::time_unit),
        };
    }
    bool operator==(const TimePropertyGrpMpeg7&) const = default;
};

struct DSTypeMpeg7 {
    std::optional<std::string> id;
    TimePropertyGrpMpeg7 time_property;

    static constexpr std::string_view record_name = "DSTypeMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            field("@id", &DSTypeMpeg7::id),
            base(&DSTypeMpeg7::time_property),
        };
    }
    bool operator==(const DSTypeMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::TimePropertyGrpMpeg7);
RECORD_EXTERN(signalling::mpeg7::DSTypeMpeg7);
