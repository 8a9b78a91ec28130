#include "signalling/src/iso8601.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

RECORD_INSTANTIATE(signalling::DurationISO8601);

namespace signalling {

namespace {

// A number: digits with an optional fraction ("5", "5.", ".5", "1.25"). Returns false when
// there is none at `i`.
bool number(std::string_view s, std::size_t& i, float& out) {
    std::size_t b = i, digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    }
    if (digits == 0) {
        i = b;
        return false;
    }
    std::string tmp(s.substr(b, i - b));
    out = std::strtof(tmp.c_str(), nullptr);
    // A number too large for a float would be written back as "inf": refuse it here.
    if (!std::isfinite(out)) {
        i = b;
        return false;
    }
    return true;
}

// Reads "number + designator" when the designator at the end of the number is `d`.
bool part(std::string_view s, std::size_t& i, char d, float& out, bool& any) {
    std::size_t save = i;
    float v;
    if (!number(s, i, v)) return false;
    if (i < s.size() && s[i] == d) {
        ++i;
        out = v;
        any = true;
        return true;
    }
    i = save;
    return false;
}

void append_part(std::string& out, float v, char d) {
    if (!(v > 0)) return;
    common::record::append_f32(out, v);
    out.push_back(d);
}

}  // namespace

std::optional<Duration> parse_duration(std::string_view s) {
    if (s.empty() || s[0] != 'P') return std::nullopt;
    Duration d;
    std::size_t i = 1;
    bool any = false;
    // Week form first, with no way back into the general form.
    {
        std::size_t j = i;
        float w;
        if (number(s, j, w) && j < s.size() && s[j] == 'W') {
            if (j + 1 != s.size()) return std::nullopt;
            d.days = 7 * w;
            // Weeks near the float limit overflow as days, which would be written back as "inf".
            if (!std::isfinite(d.days)) return std::nullopt;
            return d;
        }
    }
    part(s, i, 'Y', d.years, any);
    part(s, i, 'M', d.months, any);
    part(s, i, 'D', d.days, any);
    if (i < s.size() && s[i] == 'T') {
        ++i;
        part(s, i, 'H', d.hours, any);
        part(s, i, 'M', d.minutes, any);
        part(s, i, 'S', d.seconds, any);
    }
    if (!any || i != s.size()) return std::nullopt;
    return d;
}

std::string duration_text(const Duration& d) {
    std::string out = "P";
    append_part(out, d.years, 'Y');
    append_part(out, d.months, 'M');
    append_part(out, d.days, 'D');
    if (d.hours > 0 || d.minutes > 0 || d.seconds > 0) {
        out.push_back('T');
        append_part(out, d.hours, 'H');
        append_part(out, d.minutes, 'M');
        append_part(out, d.seconds, 'S');
    }
    // "P" alone is no duration (every reader refuses it): a zero span is written as zero seconds.
    if (out.size() == 1) out = "PT0S";
    return out;
}

std::optional<float> duration_span_seconds(const Duration& d) {
    if (d.years > 0 || d.months > 0) return std::nullopt;
    return d.days * 86400.0f + d.hours * 3600.0f + d.minutes * 60.0f + d.seconds;
}

}  // namespace signalling
