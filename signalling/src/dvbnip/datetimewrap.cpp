#include "signalling/src/dvbnip/datetimewrap.hpp"

#include <fmt/format.h>

#include "common/src/timefmt.hpp"

namespace signalling {

std::optional<DateTimeUtcWrap> parse_rfc3339(std::string_view s) {
    // The program's one RFC 3339 reader (its grammar also takes a U+2212 minus sign in the offset).
    const auto t = common::parse_rfc3339(s);
    if (!t) return std::nullopt;
    DateTimeUtcWrap out;
    out.unix_seconds = t->seconds;
    out.nanos = t->nanos;
    return out;
}

std::string format_zulu(const DateTimeUtcWrap& t) {
    std::int64_t days = t.unix_seconds / 86400;
    std::int64_t sod = t.unix_seconds % 86400;
    if (sod < 0) {
        sod += 86400;
        --days;
    }
    const auto [y, m, d] = common::civil_from_days(days);
    auto sec = sod % 60 + (t.nanos >= 1'000'000'000u ? 1 : 0);
    std::string year = (y >= 0 && y <= 9999) ? fmt::format("{:04}", y) : fmt::format("{:+05}", y);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, m, d, sod / 3600, (sod / 60) % 60, sec);
}

DateTimeUtcWrap DateTimeUtcWrap::new_(std::chrono::system_clock::time_point tp) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    DateTimeUtcWrap t;
    t.unix_seconds = ns / 1'000'000'000;
    auto rem = ns % 1'000'000'000;
    if (rem < 0) {
        rem += 1'000'000'000;
        --t.unix_seconds;
    }
    t.nanos = static_cast<std::uint32_t>(rem);
    return t;
}

std::chrono::system_clock::time_point DateTimeUtcWrap::to_system() const {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(unix_seconds) + std::chrono::nanoseconds(nanos)));
}

}  // namespace signalling
