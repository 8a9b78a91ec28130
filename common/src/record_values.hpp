// Text forms of simple values (numbers, booleans, characters) as signalling documents carry
// them: strict, never trimmed, with the exact failure messages the readers report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/src/errors_text.hpp"

namespace common::record {

template <class T>
inline constexpr bool is_int_v = (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) ||
                                 std::is_same_v<T, unsigned __int128> || std::is_same_v<T, __int128>;
template <class T>
inline constexpr bool is_signed_int_v = std::is_same_v<T, __int128> || (std::is_integral_v<T> && std::is_signed_v<T>);

// Parsed value or the failure message.
template <class T>
struct Parsed {
    T value{};
    std::string_view error;  // empty on success
    bool ok() const { return error.empty(); }
};

// Decimal integer: optional single sign ("-" only for signed types), then one or more ASCII
// digits; checks in the order empty, lone sign, then left to right.
template <class T>
Parsed<T> parse_int(std::string_view s) {
    Parsed<T> r;
    if (s.empty()) { r.error = errtext::int_empty; return r; }
    bool neg = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        if (s.size() == 1) { r.error = errtext::int_invalid_digit; return r; }
        neg = s[0] == '-';
        i = 1;
        if (neg && !is_signed_int_v<T>) { r.error = errtext::int_invalid_digit; return r; }
    }
    T v = 0;
    constexpr T maxv = std::is_same_v<T, unsigned __int128> ? ~static_cast<unsigned __int128>(0)
                       : std::is_same_v<T, __int128>
                           ? static_cast<T>(~static_cast<unsigned __int128>(0) >> 1)
                           : std::numeric_limits<T>::max();
    constexpr T minv = is_signed_int_v<T> ? static_cast<T>(-maxv - 1) : static_cast<T>(0);
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9') { r.error = errtext::int_invalid_digit; return r; }
        T d = static_cast<T>(c - '0');
        if (!neg) {
            if (v > (maxv - d) / 10) { r.error = errtext::int_pos_overflow; return r; }
            v = static_cast<T>(v * 10 + d);
        } else {
            if (v < (minv + d) / 10) { r.error = errtext::int_neg_overflow; return r; }
            v = static_cast<T>(v * 10 - d);
        }
    }
    r.value = v;
    return r;
}

// Floating point: [+-] digits [. digits] [(e|E) [+-] digits], at least one mantissa digit; or
// inf / infinity / nan in any letter case with an optional sign. Too large reads as infinity,
// too small as zero.
Parsed<double> parse_f64(std::string_view s);
Parsed<float> parse_f32(std::string_view s);

// "true"/"1" and "false"/"0" exactly.
inline std::optional<bool> parse_bool_text(std::string_view s) {
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    return std::nullopt;
}

// One Unicode scalar value, as UTF-8 in `out`.
Parsed<char32_t> parse_char(std::string_view s);

// Text writers: integers in decimal; floats in the shortest form that reads back the same,
// whole values without a fraction ("1", "0.5"), NaN as "NaN", infinities as "inf"/"-inf".
template <class T>
void append_int(std::string& out, T v) {
    char buf[48];
    int n = 0;
    bool neg = false;
    using U = std::conditional_t<(sizeof(T) > 8), unsigned __int128, std::uint64_t>;
    U u;
    if constexpr (is_signed_int_v<T>) {
        neg = v < 0;
        u = neg ? static_cast<U>(0) - static_cast<U>(v) : static_cast<U>(v);
    } else {
        u = static_cast<U>(v);
    }
    do {
        buf[n++] = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u != 0);
    if (neg) out.push_back('-');
    while (n > 0) out.push_back(buf[--n]);
}
void append_f64(std::string& out, double v);
void append_f32(std::string& out, float v);

// The space-separated pieces of a list given as one text (runs of spaces count as one; a blank
// text has none), one at a time: `for (std::string_view w; words.next(w);)`.
struct SpaceSplitter {
    std::string_view text;
    std::size_t pos = 0;
    // How many pieces the whole text holds (to reserve room before reading them).
    std::size_t count() const;
    // The next piece, or false when none is left.
    bool next(std::string_view& piece);
};

}  // namespace common::record
