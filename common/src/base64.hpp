// Base64 with the standard alphabet (RFC 4648 section 4) and "=" padding. Decoding is strict:
// padding must be present and canonical, the unused bits of the last symbol must be zero, and
// nothing outside the alphabet (white space included) is accepted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/result.hpp"

namespace common::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Errors (IoError of kind InvalidData) read "Invalid symbol 33, offset 2.", "Invalid input
// length.", "Invalid last symbol 66, offset 3." or "Invalid padding".
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace common::base64
