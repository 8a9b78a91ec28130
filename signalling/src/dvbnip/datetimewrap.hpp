// UTC timestamps of signalling records (`DateTimeUtcWrap`): read from any RFC 3339 date-time
// (any offset, turned into UTC), written as "%Y-%m-%dT%H:%M:%SZ" (whole seconds, literal Z).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/src/errors_text.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"

namespace signalling {

struct DateTimeUtcWrap {
    std::int64_t unix_seconds = 0;  // seconds since 1970-01-01T00:00:00Z (a leap second counts as :59)
    std::uint32_t nanos = 0;        // 0..1,999,999,999; from 1e9 on the value is in a leap second

    static DateTimeUtcWrap new_(std::chrono::system_clock::time_point t);
    std::chrono::system_clock::time_point to_system() const;
    bool operator==(const DateTimeUtcWrap&) const = default;
};

// common::parse_rfc3339: YYYY-MM-DD, "T"/"t"/space, hh:mm:ss (:60 a leap second), "." digits (nine
// kept), then "Z"/"z" or a signed hh:mm (sign "+", "-" or U+2212 minus; at most 23:59); nothing after.
std::optional<DateTimeUtcWrap> parse_rfc3339(std::string_view text);
// "%Y-%m-%dT%H:%M:%SZ"; years outside 0..9999 with a sign and at least four digits.
std::string format_zulu(const DateTimeUtcWrap& t);

// Field codec: text in every position; a child element read directly gives its text; set
// aside for a base, a child element is a structure and fails with the invalid-type text.
struct DateTimeCodec {
    void read(common::record::ReadCtx& c, const common::record::Value& v, DateTimeUtcWrap& out) const {
        auto t = parse_rfc3339(c.text_of(v, common::errtext::datetime_expect));
        if (!t) common::record::fail(std::string(common::errtext::datetime_fail));
        out = *t;
    }
    void to_text(const DateTimeUtcWrap& v, std::string& out) const { out += format_zulu(v); }
    void write_json(common::JsonWriter& j, const DateTimeUtcWrap& v) const { j.value(format_zulu(v)); }
    void read_json(const common::json::Reader& r, const common::json::Value& v, DateTimeUtcWrap& out) const {
        if (!v.is_string()) r.fail_invalid_type(v, common::errtext::datetime_expect);
        auto t = parse_rfc3339(v.text);
        if (!t) r.fail_at_value_end(v, common::errtext::datetime_fail);
        out = *t;
    }
    void schema(common::JsonWriter& j) const {
        j.begin_object();
        j.field("type", "string");
        j.field("format", "date-time");
        j.end_object();
    }
};

}  // namespace signalling

template <>
struct common::record::CodecFor<signalling::DateTimeUtcWrap> {
    using type = signalling::DateTimeCodec;
};
