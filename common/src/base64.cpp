/*
 * Converts between bytes and Base64 text through one alphabet and a reverse table derived from it
 * at compile time, so the two directions cannot disagree. Encoding has no error result. Decoding
 * checks symbols, then padding and length, before it builds any output, and looks at the spare
 * bits of the last group at the end. That order decides which error is reported for a text with
 * several faults.
 */
#include "common/src/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace common::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its 6-bit symbol value, or to -1 outside the alphabet. "=" is -1 too, since
// decode treats padding apart.
constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kTable = make_table();

IoError fail(std::string msg) { return IoError(IoErrorKind::InvalidData, std::move(msg)); }

}  // namespace

std::string encode(std::span<const std::uint8_t> b) {
    std::string out;
    // Every started group of three bytes takes four characters: 4 bytes reserve (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((b.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= b.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(b[i]) << 16) | (std::uint32_t(b[i + 1]) << 8) | b[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = b.size() - i;
    if (rest == 1) {
        // One byte spreads over two symbols, the second filled up with zero bits: 0x4D gives 19
        // and 16, so "TQ==".
        const std::uint32_t v = std::uint32_t(b[i]) << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t(b[i]) << 16) | (std::uint32_t(b[i + 1]) << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> decode(std::string_view s) {
    // Split into symbols and the trailing padding; a "=" followed by anything else is a stray
    // symbol.
    std::size_t data_len = s.find('=');
    if (data_len == std::string_view::npos) data_len = s.size();
    for (std::size_t i = 0; i < data_len; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (kTable[c] < 0) return fail(fmt::format("Invalid symbol {}, offset {}.", c, i));
    }
    const std::size_t pad = s.size() - data_len;
    for (std::size_t i = data_len; i < s.size(); ++i) {
        // The first "=" is blamed, not the byte after it: "QQ=A" reports symbol 61, offset 2.
        if (s[i] != '=') return fail(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>('='), data_len));
    }
    const std::size_t rem = data_len % 4;
    // A lone symbol carries six bits, too few for a byte, whatever padding follows.
    if (rem == 1) return fail("Invalid input length.");
    const std::size_t want_pad = rem == 0 ? 0 : 4 - rem;
    if (pad != want_pad) return fail("Invalid padding");

    std::vector<std::uint8_t> out;
    // The last, partial group adds at most two bytes.
    out.reserve(data_len / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= data_len; i += 4) {
        const std::uint32_t v = (std::uint32_t(kTable[static_cast<unsigned char>(s[i])]) << 18) |
                                (std::uint32_t(kTable[static_cast<unsigned char>(s[i + 1])]) << 12) |
                                (std::uint32_t(kTable[static_cast<unsigned char>(s[i + 2])]) << 6) |
                                std::uint32_t(kTable[static_cast<unsigned char>(s[i + 3])]);
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    if (rem != 0) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < rem; ++k)
            v |= std::uint32_t(kTable[static_cast<unsigned char>(s[i + k])]) << (18 - 6 * k);
        // The bits of the last symbol beyond the last whole byte must be zero.
        const std::uint32_t unused = rem == 2 ? (v & 0xFFFF) : (v & 0xFF);
        // "QQ==" gives v = 0x410000 and passes; "QR==" gives 0x411000, whose leftover 0x1000 is
        // refused. Each byte sequence thus has a single accepted text.
        if (unused != 0) {
            const std::size_t last = i + rem - 1;
            return fail(fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(s[last]), last));
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (rem == 3) out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

}  // namespace common::base64
