// The Internet checksum (RFC 1071) of IPv4 headers and UDP datagrams: a ones' complement sum of
// 16-bit big-endian words, a last odd byte padded with zero.
#pragma once

#include <cstdint>
#include <span>

namespace common {

// Adds the words of `b` to `sum`, not folded yet (a caller adds a pseudo-header the same way).
inline std::uint32_t checksum_add(std::uint32_t sum, std::span<const std::uint8_t> b) {
    std::size_t i = 0;
    for (; i + 1 < b.size(); i += 2) sum += std::uint32_t(b[i]) << 8 | b[i + 1];
    if (i < b.size()) sum += std::uint32_t(b[i]) << 8;
    return sum;
}

// The sum folded to 16 bits: 0xFFFF over data that carries its own valid checksum; the checksum
// to send is its complement.
inline std::uint16_t checksum_fold(std::uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

}  // namespace common
