// LCT header (RFC 5651) reading and writing: fixed header, CCI, TSI, TOI and the walk over the
// header extensions. Parsing is a view over the caller's bytes and never reads outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/src/result.hpp"
#include "common/src/u128.hpp"

namespace flute {

using u128 = common::u128;
using common::u128_to_string;

// Header extension types this library reads or writes.
inline constexpr std::uint8_t kExtTime = 2;
inline constexpr std::uint8_t kExtEncryption = 3;
inline constexpr std::uint8_t kExtFti = 64;
inline constexpr std::uint8_t kExtNaci = 68;
inline constexpr std::uint8_t kExtFdt = 192;
inline constexpr std::uint8_t kExtCenc = 193;

struct LCTHeader {
    std::size_t len = 0;                   // header length in bytes (HDR_LEN × 4)
    u128 cci = 0;                          // congestion control information
    std::uint64_t tsi = 0;                 // transport session identifier
    u128 toi = 0;                          // transport object identifier
    std::uint8_t cp = 0;                   // codepoint
    bool close_object = false;             // B
    bool close_session = false;            // A
    std::uint32_t header_ext_offset = 0;   // first header extension (end of the TOI)
    std::size_t length = 0;                // same as len

    bool operator==(const LCTHeader&) const = default;
    // LCTHeader { len: .., cci: .., tsi: .., toi: .., cp: .., close_object: .., ... }
    std::string debug() const;
};

common::Result<LCTHeader> parse_lct_header(std::span<const std::uint8_t> data);

// The first header extension of type `het`, from its HET byte over its whole length; nothing
// when absent; an error for a zero-length or overlong extension met before it.
common::Result<std::optional<std::span<const std::uint8_t>>> get_ext(std::span<const std::uint8_t> data,
                                                                     const LCTHeader& lct, std::uint8_t het);

// Adds `words` to HDR_LEN (byte 2) of the LCT header at the start of `buf`.
void inc_hdr_len(std::vector<std::uint8_t>& buf, std::uint8_t words);

// Appends an LCT header without extensions, using the smallest CCI, TSI and TOI fields that
// hold the values (TSI up to 48 bits, TOI up to 112 bits; wider values keep their low bytes).
void push_lct_header(std::vector<std::uint8_t>& buf, std::uint8_t psi, u128 cci, std::uint64_t tsi, u128 toi,
                     std::uint8_t codepoint, bool close_object, bool close_session);

}  // namespace flute
