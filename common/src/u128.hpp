// Unsigned 128-bit integers as decimal text (TOIs and other wide identifiers).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

using u128 = unsigned __int128;

// Decimal digits, no sign, no leading zeros ("0" for zero).
std::string u128_to_string(u128 v);
void append_u128(std::string& out, u128 v);
// Signed form for completeness ("-" before negative values).
std::string i128_to_string(__int128 v);

// Exactly one or more ASCII decimal digits (leading zeros allowed) whose value fits in 128
// bits; anything else (empty text, sign, blank, overflow) gives nullopt.
std::optional<u128> parse_u128(std::string_view text);

}  // namespace common
