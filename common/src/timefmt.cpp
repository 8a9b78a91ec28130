/*
 * Converts between UTC instants and RFC 3339 text by integer arithmetic alone. Writing splits the
 * seconds into a day number and a second of the day, turns the day number into a calendar date and
 * prints the fields; reading checks the fields at fixed positions, then does the reverse and
 * subtracts the offset. Divisions round down, so times before 1970 follow the same path as later
 * ones. A leap second travels as second 59 with nanos of 1e9 or more.
 */
#include "common/src/timefmt.hpp"

#include <fmt/format.h>

namespace common {

namespace {

// C++ division rounds toward zero, so -1 / 86400 is 0; this gives -1 instead. With a positive
// divisor the remainder a - q * b then stays in 0..b-1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Reads exactly n digits and writes out only on success. Callers ask for 2 or 4 digits, so the
// value cannot overflow.
bool digits(std::string_view s, std::size_t pos, std::size_t n, unsigned& out) {
    if (pos + n > s.size()) return false;
    unsigned v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Keeps the table index in range; a result of 0 also means that no day can be valid in such a
    // month.
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as part of the year before, which puts the leap day at the very
    // end of the shifted year.
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March as 0, and (153 * month + 2) / 5 gives the days before each: 0, 31,
    // 61 and so on. 1970-01-01 has month 10 of year 1969, so doy is 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01, era is 4 and doe 135080, so 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. Day 0 has doe 135080, so (135080 - 92 + 3 -
    // 0) / 365 gives 369, which with era 4 is the shifted year 1969.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the following calendar year, undoing the shift made in
    // days_from_civil.
    return {y + (m <= 2), m, d};
}

UtcTime UtcTime::from_system(std::chrono::system_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // Rounding down keeps nanos non-negative: one nanosecond before the epoch becomes seconds -1
    // and nanos 999'999'999.
    const std::int64_t s = floor_div(ns, 1'000'000'000);
    return {s, static_cast<std::uint32_t>(ns - s * 1'000'000'000)};
}

std::chrono::system_clock::time_point UtcTime::to_system() const {
    const std::uint32_t n = nanos >= 1'000'000'000 ? nanos - 1'000'000'000 : nanos;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(n)));
}

void append_rfc3339(std::string& out, UtcTime t, Fraction fraction) {
    const std::int64_t days = floor_div(t.seconds, 86400);
    const auto sod = static_cast<unsigned>(t.seconds - days * 86400);
    const CivilDate d = civil_from_days(days);
    unsigned sec = sod % 60;
    std::uint32_t nanos = t.nanos;
    if (nanos >= 1'000'000'000) {  // leap second
        nanos -= 1'000'000'000;
        sec += 1;
    }
    if (d.year >= 0 && d.year <= 9999) {
        fmt::format_to(std::back_inserter(out), "{:04}", d.year);
    } else {
        // The width of 5 counts the sign, so year -1 prints as "-0001" and 10000 as "+10000".
        fmt::format_to(std::back_inserter(out), "{:+05}", d.year);
    }
    fmt::format_to(std::back_inserter(out), "-{:02}-{:02}T{:02}:{:02}:{:02}", d.month, d.day, sod / 3600,
                   (sod / 60) % 60, sec);
    // Tested from coarse to fine: 500'000'000 gives ".500", 1'000 gives ".000001" and 1'500 needs
    // all nine digits. A fraction fixed by the caller cuts off finer digits without rounding.
    if (fraction == Fraction::Auto) {
        fraction = nanos == 0                 ? Fraction::None
                   : nanos % 1'000'000 == 0 ? Fraction::Millis
                   : nanos % 1'000 == 0     ? Fraction::Micros
                                            : Fraction::Nanos;
    }
    switch (fraction) {
        case Fraction::Millis: fmt::format_to(std::back_inserter(out), ".{:03}", nanos / 1'000'000); break;
        case Fraction::Micros: fmt::format_to(std::back_inserter(out), ".{:06}", nanos / 1'000); break;
        case Fraction::Nanos: fmt::format_to(std::back_inserter(out), ".{:09}", nanos); break;
        default: break;
    }
    out.push_back('Z');
}

std::string format_rfc3339(UtcTime t, Fraction fraction) {
    std::string s;
    s.reserve(32);
    append_rfc3339(s, t, fraction);
    return s;
}

std::string format_rfc3339(std::chrono::system_clock::time_point t, Fraction fraction) {
    return format_rfc3339(UtcTime::from_system(t), fraction);
}

std::optional<UtcTime> parse_rfc3339(std::string_view s) {
    unsigned year, month, day, hour, minute, second;
    // The size test stands before the first direct index, and covers each fixed position up to 18
    // that is read below.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day))
        return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
        !digits(s, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

    std::size_t i = 19;
    std::uint32_t nanos = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t start = i;
        std::uint32_t scale = 100'000'000;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            nanos += static_cast<std::uint32_t>(s[i] - '0') * scale;  // digits past the ninth add 0
            scale /= 10;
            ++i;
        }
        // A "." must be followed by at least one digit.
        if (i == start) return std::nullopt;
    }

    std::int64_t offset = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else {
        int sign;
        if (i < s.size() && s[i] == '+') {
            sign = 1;
            ++i;
        } else if (i < s.size() && s[i] == '-') {
            sign = -1;
            ++i;
        } else if (s.substr(i, 3) == "\xE2\x88\x92") {  // U+2212 MINUS SIGN
            sign = -1;
            i += 3;
        } else {
            return std::nullopt;
        }
        unsigned oh, om;
        if (!digits(s, i, 2, oh) || i + 2 >= s.size() || s[i + 2] != ':' || !digits(s, i + 3, 2, om))
            return std::nullopt;
        // Looks at the tens digit of the minutes, which limits them to 59.
        if (s[i + 3] > '5' || oh > 23) return std::nullopt;
        offset = sign * static_cast<std::int64_t>(oh * 3600 + om * 60);
        i += 5;
    }
    if (i != s.size()) return std::nullopt;

    const bool leap = second == 60;
    if (leap) {
        second = 59;
        nanos += 1'000'000'000;
    }
    // The text shows local time, so the offset is subtracted: 10:00:00+01:00 is stored as 09:00:00
    // UTC.
    const std::int64_t secs = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return UtcTime{secs, nanos};
}

}  // namespace common
