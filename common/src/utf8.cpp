/*
 * Decodes and checks UTF-8 by hand, one sequence at a time, and encodes code points back to bytes.
 * One decoder decides what is well formed; the prefix scan calls it at bytes with the high bit
 * set, and the lossy functions alternate that scan with single decoder steps. No state is kept
 * between calls.
 */
#include "common/src/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace common::utf8 {

Step step(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    // Reads the first byte without a size check, so an empty view must be stopped by the caller.
    const unsigned b0 = p[0];
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t need;
    // Narrowing the second byte is enough to refuse overlong forms, surrogates and values that are
    // too large. ED A0 80 fails at A0 with length 1, and the two bytes after it then fail one by
    // one.
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= n) return {0xFFFD, i, false};
        const unsigned b = p[i];
        const unsigned l = i == 1 ? lo : 0x80;
        const unsigned h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) return {0xFFFD, i, false};
        // Six payload bits join per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

std::size_t valid_prefix_length(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // ASCII runs are the common case: eight bytes at a time while no high bit is set.
        while (i + 8 <= s.size()) {
            std::uint64_t word;
            // memcpy permits a read from an unaligned address.
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= s.size()) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const Step st = step(s.substr(i));
        if (!st.valid) break;
        i += st.length;
    }
    return i;
}

bool is_valid(std::string_view s) { return valid_prefix_length(s) == s.size(); }

void append_lossy(std::string& out, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t good = valid_prefix_length(s.substr(i));
        out.append(s.data() + i, good);
        i += good;
        if (i >= s.size()) break;
        // The scan stopped at an ill-formed sequence, so this step is invalid, and its length of
        // at least 1 keeps the loop moving.
        const Step st = step(s.substr(i));
        out.append(kReplacement);
        i += st.length;
    }
}

std::string decode_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    append_lossy(out, s);
    return out;
}

void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Surrogates have no UTF-8 form; encoding them would produce bytes that step() refuses.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            out.append(kReplacement);
            return;
        }
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.append(kReplacement);
    }
}

}  // namespace common::utf8
