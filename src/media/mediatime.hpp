// Time arithmetic of the media analysis, checked: every sum, product and conversion that
// outside values (MPD attributes, playlist durations, offsets) feed is done on 128-bit integers
// and refused when the result leaves the range a time point can hold (about 1677 to 2262), so
// no broadcast value can make it overflow or be undefined.
//
// Also the readers of the two text forms the manifests use: the xs:duration of MPD attributes
// (exact to the nanosecond, no year or month part) and the xs:dateTime of
// @availabilityStartTime (a missing time zone reads as UTC).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace skerrow::media {

using SystemTime = std::chrono::system_clock::time_point;
using Nanos = std::chrono::nanoseconds;

inline __int128 nanos_of(SystemTime t) {
    return static_cast<__int128>(std::chrono::duration_cast<Nanos>(t.time_since_epoch()).count());
}
// The time `ns` nanoseconds after 1970; none outside the representable range.
std::optional<SystemTime> time_from_nanos(__int128 ns);
// t + ns, or none when the result leaves the representable range.
std::optional<SystemTime> add_nanos(SystemTime t, __int128 ns);
inline std::optional<SystemTime> add_millis(SystemTime t, __int128 ms) {
    if (ms > (static_cast<__int128>(1) << 100) || ms < -(static_cast<__int128>(1) << 100)) return std::nullopt;
    return add_nanos(t, ms * 1'000'000);
}

// Whole milliseconds of a non-negative span, truncated (negative spans give 0).
inline std::uint64_t millis_of(Nanos d) { return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(d.count() / 1'000'000); }

// A floating-point value converted to an unsigned 64-bit integer by truncation toward zero:
// negative and not-a-number give 0, values beyond the range the largest integer.
std::uint64_t saturating_u64(double v);
// The same to a signed 64-bit integer (not-a-number gives 0).
std::int64_t saturating_i64(double v);

// xs:duration ("PT2S", "P1DT0.5S", "P0Y0M0DT0H0M2.000S"): none when the text is not one, is
// negative, has a non-zero year or month part (no fixed length) or exceeds the range.
std::optional<Nanos> parse_xs_duration(std::string_view text);

// xs:dateTime as RFC 3339 with the time zone optional (UTC when absent); none when invalid or
// outside the representable range.
std::optional<SystemTime> parse_xs_datetime(std::string_view text);
// RFC 3339 with its offset required; none when invalid or outside the range.
std::optional<SystemTime> parse_rfc3339_time(std::string_view text);

}  // namespace skerrow::media
