// UTC timestamps as RFC 3339 text, without the machine's time zone ever playing a part.
//
// Writing: "2025-01-15T10:00:00Z" with 0, 3, 6 or 9 fraction digits as chosen (Fraction::Auto
// picks the fewest of those that hold the value exactly: none for whole seconds). Years outside
// 0..9999 carry a sign and at least four digits ("+10000", "-0001"). A leap second
// (nanos >= 1e9) is written as second 60.
//
// Reading (parse_rfc3339): the RFC 3339 date-time grammar, strictly: "YYYY-MM-DD", a "T", "t" or
// space, "hh:mm:ss", an optional "." and one or more digits (the first nine are kept), then "Z",
// "z" or a signed "hh:mm" offset (sign "+", "-" or U+2212; at most 23:59). Nothing may follow; the
// date must exist; second 60 reads as a leap second. The offset is applied and not kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct UtcTime {
    std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z, leap seconds not counted
    std::uint32_t nanos = 0;   // 0..999'999'999, or up to 1'999'999'999 during a leap second

    bool operator==(const UtcTime&) const = default;

    static UtcTime from_system(std::chrono::system_clock::time_point t);
    // A leap second folds onto the second before it.
    std::chrono::system_clock::time_point to_system() const;
};

enum class Fraction { None, Millis, Micros, Nanos, Auto };

std::string format_rfc3339(UtcTime t, Fraction fraction = Fraction::Auto);
std::string format_rfc3339(std::chrono::system_clock::time_point t, Fraction fraction = Fraction::Auto);
void append_rfc3339(std::string& out, UtcTime t, Fraction fraction = Fraction::Auto);

std::optional<UtcTime> parse_rfc3339(std::string_view text);

// Proleptic Gregorian calendar helpers (days since 1970-01-01).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};
CivilDate civil_from_days(std::int64_t days);
bool is_leap_year(std::int64_t year);
unsigned days_in_month(std::int64_t year, unsigned month);

}  // namespace common
