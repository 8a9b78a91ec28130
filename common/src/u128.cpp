/*
 * Converts 128-bit integers to and from decimal text digit by digit, with the signed form built on
 * the unsigned one.
 */
#include "common/src/u128.hpp"

namespace common {

void append_u128(std::string& out, u128 v) {
    char buf[40];  // 2^128 - 1 has 39 digits
    char* p = buf + sizeof buf;
    // Digits are written from the end of the buffer backwards; the body runs once even for 0,
    // which gives "0".
    do {
        *--p = static_cast<char>('0' + static_cast<unsigned>(v % 10));
        v /= 10;
    } while (v != 0);
    out.append(p, buf + sizeof buf);
}

std::string u128_to_string(u128 v) {
    std::string s;
    append_u128(s, v);
    return s;
}

std::string i128_to_string(__int128 v) {
    std::string s;
    if (v < 0) {
        s.push_back('-');
        // Negating in unsigned arithmetic also works for the lowest value, -2^127, whose magnitude
        // does not fit in a signed __int128.
        append_u128(s, u128(0) - static_cast<u128>(v));
    } else {
        append_u128(s, static_cast<u128>(v));
    }
    return s;
}

std::optional<u128> parse_u128(std::string_view text) {
    if (text.empty()) return std::nullopt;
    constexpr u128 kMax = ~u128(0);
    u128 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const unsigned d = static_cast<unsigned>(c - '0');
        // Tests v * 10 + d <= kMax without computing it, since the product itself could wrap
        // around.
        if (v > (kMax - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace common
