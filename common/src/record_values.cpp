/*
 * Converts floats and characters from document text, writes floats back as text, and walks
 * space-separated lists. Float parsing has two stages: a grammar check decides what is accepted,
 * then the C library computes the value. A failure travels in the result's error field while the
 * value keeps its default. The double and float entry points share one template in each direction.
 */
#include "common/src/record_values.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace common::record {

namespace {

// Only `a` is lowered, so `b` must already be lower case: ("NaN", "nan") matches, ("nan", "NaN")
// does not.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Checks the float grammar; returns false when the text is not a float literal.
bool float_grammar(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    auto rest = s.substr(i);
    if (ieq(rest, "inf") || ieq(rest, "infinity") || ieq(rest, "nan")) return true;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    }
    // The count covers both sides of the point, so "5." and ".5" pass while "." and "e5" fail.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t ed = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; ++ed; }
        // An exponent mark needs digits of its own: "1e" and "1e+" are refused.
        if (ed == 0) return false;
    }
    return i == s.size();
}

template <class F>
Parsed<F> parse_float(std::string_view s) {
    Parsed<F> r;
    if (s.empty()) { r.error = errtext::float_empty; return r; }
    if (!float_grammar(s)) { r.error = errtext::float_invalid; return r; }
    std::size_t i = 0;
    bool neg = false;
    // The sign is taken off here and applied to the result at the end, so "-0" still yields
    // negative zero; for nan it is dropped.
    if (s[0] == '+' || s[0] == '-') { neg = s[0] == '-'; i = 1; }
    auto rest = s.substr(i);
    if (ieq(rest, "inf") || ieq(rest, "infinity")) {
        r.value = neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
        return r;
    }
    if (ieq(rest, "nan")) { r.value = std::numeric_limits<F>::quiet_NaN(); return r; }
    // strtod/strtof give the nearest value, infinity on overflow and zero on underflow; the
    // grammar above already excluded everything they would read differently (hex, spaces).
    std::string tmp(rest);
    F v;
    // float goes through strtof directly, since narrowing a strtod result would round twice.
    if constexpr (std::is_same_v<F, float>) v = std::strtof(tmp.c_str(), nullptr);
    else v = std::strtod(tmp.c_str(), nullptr);
    r.value = neg ? -v : v;
    return r;
}

template <class F>
void append_float(std::string& out, F v) {
    if (std::isnan(v)) { out += "NaN"; return; }
    if (std::isinf(v)) { out += v < 0 ? "-inf" : "inf"; return; }
    // Fixed notation never uses an exponent, so the largest double needs 309 digits and the
    // tiniest ones well over 300 decimals; both fit.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, res.ptr);
}

}  // namespace

Parsed<double> parse_f64(std::string_view s) { return parse_float<double>(s); }
Parsed<float> parse_f32(std::string_view s) { return parse_float<float>(s); }

Parsed<char32_t> parse_char(std::string_view s) {
    Parsed<char32_t> r;
    if (s.empty()) { r.error = errtext::char_empty; return r; }
    auto c = static_cast<unsigned char>(s[0]);
    // The lead byte gives the sequence length, and the text must be exactly that long.
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (s.size() > n) { r.error = errtext::char_too_many; return r; }
    if (s.size() < n) { r.error = errtext::char_empty; return r; }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // Each following byte adds six bits: E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    r.value = cp;
    return r;
}

void append_f64(std::string& out, double v) { append_float(out, v); }
void append_f32(std::string& out, float v) { append_float(out, v); }

std::size_t SpaceSplitter::count() const {
    std::size_t n = 0;
    // Counts piece starts, a non-space at the beginning or after a space, so " a  b" gives 2;
    // `pos` plays no part.
    for (std::size_t k = 0; k < text.size(); ++k) n += text[k] != ' ' && (k == 0 || text[k - 1] == ' ');
    return n;
}

bool SpaceSplitter::next(std::string_view& piece) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) return false;
    auto end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    piece = text.substr(pos, end - pos);
    // Stops on the space itself; the next call skips it.
    pos = end;
    return true;
}

}  // namespace common::record
