#include "src/media/mediatime.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "common/src/timefmt.hpp"

namespace skerrow::media {

namespace {
constexpr __int128 kNsMax = std::numeric_limits<std::int64_t>::max();
constexpr __int128 kNsMin = std::numeric_limits<std::int64_t>::min();
constexpr __int128 kNsPerSec = 1'000'000'000;
}  // namespace

std::optional<SystemTime> time_from_nanos(__int128 ns) {
    if (ns > kNsMax || ns < kNsMin) return std::nullopt;
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(Nanos(static_cast<std::int64_t>(ns))));
}

std::optional<SystemTime> add_nanos(SystemTime t, __int128 ns) {
    if (ns > 2 * kNsMax || ns < 2 * kNsMin) return std::nullopt;
    return time_from_nanos(nanos_of(t) + ns);
}

std::uint64_t saturating_u64(double v) {
    if (!(v > 0)) return 0;  // negative, zero and NaN
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

std::int64_t saturating_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::optional<Nanos> parse_xs_duration(std::string_view s) {
    if (s.empty() || s.front() != 'P') return std::nullopt;
    s.remove_prefix(1);
    __int128 total = 0;
    bool in_time = false, any = false;
    // Designators in the order they may appear; each at most once.
    const std::string_view date_order = "YMD", time_order = "HMS";
    std::size_t next_date = 0, next_time = 0;
    while (!s.empty()) {
        if (s.front() == 'T') {
            if (in_time) return std::nullopt;
            in_time = true;
            s.remove_prefix(1);
            if (s.empty()) return std::nullopt;  // "T" must introduce a part
            continue;
        }
        // Digits, then an optional fraction (seconds only).
        std::size_t i = 0;
        __int128 whole = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            whole = whole * 10 + (s[i] - '0');
            if (whole > kNsMax) return std::nullopt;
            ++i;
        }
        if (i == 0) return std::nullopt;
        __int128 frac_ns = 0;
        bool has_frac = false;
        if (i < s.size() && s[i] == '.') {
            has_frac = true;
            ++i;
            const std::size_t start = i;
            __int128 scale = 100'000'000;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                frac_ns += (s[i] - '0') * scale;
                scale /= 10;
                ++i;
            }
            if (i == start) return std::nullopt;
        }
        if (i >= s.size()) return std::nullopt;
        const char d = s[i];
        s.remove_prefix(i + 1);
        const std::string_view order = in_time ? time_order : date_order;
        std::size_t& next = in_time ? next_time : next_date;
        const std::size_t pos = order.find(d, next);
        if (pos == std::string_view::npos) return std::nullopt;
        next = pos + 1;
        if (has_frac && !(in_time && d == 'S')) return std::nullopt;
        any = true;
        __int128 unit = 0;
        if (!in_time) {
            if (d == 'Y' || d == 'M') {
                if (whole != 0) return std::nullopt;  // no fixed length
                continue;
            }
            unit = 86400 * kNsPerSec;
        } else {
            unit = d == 'H' ? 3600 * kNsPerSec : d == 'M' ? 60 * kNsPerSec : kNsPerSec;
        }
        total += whole * unit + frac_ns;
        if (total > kNsMax) return std::nullopt;
    }
    if (!any) return std::nullopt;
    return Nanos(static_cast<std::int64_t>(total));
}

namespace {
std::optional<SystemTime> from_utc(const common::UtcTime& u) {
    const __int128 ns = static_cast<__int128>(u.seconds) * kNsPerSec + u.nanos;
    return time_from_nanos(ns);
}
}  // namespace

std::optional<SystemTime> parse_rfc3339_time(std::string_view text) {
    auto u = common::parse_rfc3339(text);
    if (!u) return std::nullopt;
    return from_utc(*u);
}

std::optional<SystemTime> parse_xs_datetime(std::string_view text) {
    if (auto t = parse_rfc3339_time(text)) return t;
    // Without a time zone: UTC.
    if (text.size() > 64) return std::nullopt;
    std::string with_z(text);
    with_z.push_back('Z');
    return parse_rfc3339_time(with_z);
}

}  // namespace skerrow::media
