// ISO 8601 durations as signalling records hold them: six single-precision parts (years,
// months, days, hours, minutes, seconds), kept as read and never normalised (90 seconds stay
// 90 seconds), written back by one rule.
//
// Accepted text (the XML Schema xs:duration form, plus the week form "PnW"): "P", then "nW",
// or in this order and each optional "nY", "nM", "nD", then optionally "T" with "nH", "nM",
// "nS"; at least one part; designators upper case; a number is decimal digits with an optional
// fraction after "." (no sign, no exponent, no decimal comma); nothing may follow.
// Written text: "P", each date part above zero, then "T" and each time part above zero, each
// number the shortest decimal that reads back the same single-precision value ("1", "0.5");
// "PT0S" when no part is above zero (a bare "P" is no duration: every reader refuses it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/errors_text.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"

namespace signalling {

struct Duration {
    float years = 0, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
    bool operator==(const Duration&) const = default;
};

std::optional<Duration> parse_duration(std::string_view text);
std::string duration_text(const Duration& d);
// The exact span in seconds (days x 86400 + hours x 3600 + minutes x 60 + seconds, computed in
// single precision); none when a years or months part is above zero (no fixed length).
std::optional<float> duration_span_seconds(const Duration& d);

// Field codec (iso8601_duration_serializer/deserializer and their optional forms): a duration
// stands as text in an attribute, the element's text or content; a child element is a
// structure and fails ("invalid type: map, expected a string duration in ISO 8601 format").
struct DurationCodec {
    void read(common::record::ReadCtx&, const common::record::Value& v, Duration& out) const {
        if (v.is_element())
            common::record::fail(common::errtext::invalid_type(common::errtext::unexpected_map, common::errtext::duration_expect));
        auto d = parse_duration(v.text);
        if (!d) common::record::fail(std::string(common::errtext::duration_fail));
        out = *d;
    }
    void to_text(const Duration& v, std::string& out) const { out += duration_text(v); }
    void write_json(common::JsonWriter& j, const Duration& v) const { j.value(duration_text(v)); }
    void read_json(const common::json::Reader& r, const common::json::Value& v, Duration& out) const {
        if (!v.is_string()) r.fail_invalid_type(v, common::errtext::duration_expect);
        auto d = parse_duration(v.text);
        if (!d) r.fail_at_value_end(v, common::errtext::duration_fail);
        out = *d;
    }
    void schema(common::JsonWriter& j) const {
        j.begin_object();
        j.field("type", "string");
        j.field("format", "duration");
        j.end_object();
    }
};
inline constexpr DurationCodec iso8601_duration{};

// A duration held as the text of an element of its own.
struct DurationISO8601 {
    Duration text;
    static constexpr std::string_view record_name = "DurationISO8601";
    static constexpr auto fields() { return std::tuple{common::record::field("$text", &DurationISO8601::text, DurationCodec{})}; }
    bool operator==(const DurationISO8601&) const = default;
};

}  // namespace signalling

template <>
struct common::record::CodecFor<signalling::Duration> {
    using type = signalling::DurationCodec;
};

RECORD_EXTERN(signalling::DurationISO8601);
