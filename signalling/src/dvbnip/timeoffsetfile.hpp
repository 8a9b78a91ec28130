// Time offset file (TOF): per country and optional region, the local time offset, its polarity,
// the offset that applies next and the time of that change. Parsed and shown only: nothing
// interprets the offsets, and the NIP time of file events does not come from this document.
//
// One field table per record; keys are the XML names and the JSON keys. Hooks: none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "common/src/result.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/dvbnip/niplistdocument.hpp"

namespace signalling::dvbnip {

inline constexpr std::string_view tof_target = "signalling::dvbnip::timeoffsetfile";

struct Country {
    std::string country_code;
    std::optional<std::uint8_t> country_region_id;

    static constexpr std::string_view record_name = "Country";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("country_code", &Country::country_code),
            field("country_region_id", &Country::country_region_id).alias("country_region_Id"),
        };
    }
    bool operator==(const Country&) const = default;
};

struct TimeOffset {
    std::vector<Country> country;  // at least one after reading
    bool local_time_offset_polarity = false;
    std::uint32_t local_time_offset_value = 0;  // as written; no unit is applied
    std::optional<DateTimeUtcWrap> time_of_change;
    std::optional<std::uint32_t> next_time_offset_value;

    static constexpr std::string_view record_name = "TimeOffset";
    static constexpr auto fields() {
        using R = TimeOffset;
        using common::record::field;
        return std::tuple{
            field("Country", &R::country).required().show_empty_list(),
            field("local_time_offset_polarity", &R::local_time_offset_polarity),
            field("local_time_offset_value", &R::local_time_offset_value),
            field("time_of_change", &R::time_of_change),
            field("next_time_offset_value", &R::next_time_offset_value),
        };
    }
    bool operator==(const TimeOffset&) const = default;
};

namespace tof_detail {
struct Names {
    static constexpr std::string_view root = "TimeOffsetFile";
    static constexpr std::string_view list_key = "TimeOffset";
    static constexpr std::string_view target = tof_target;
    static constexpr bool ext_before_xsi = false;
};
}  // namespace tof_detail

using TimeOffsetFile = NipListDocument<tof_detail::Names, TimeOffset>;

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::Country);
RECORD_EXTERN(signalling::dvbnip::TimeOffset);
RECORD_EXTERN(signalling::dvbnip::TimeOffsetFile);
