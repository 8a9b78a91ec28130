// UTF-8 helpers. Lossy decoding replaces each maximal subpart of an ill-formed sequence by one
// U+FFFD (the Unicode / WHATWG practice), so "\xF0\x9F\x98" becomes one replacement character and
// "\xC0\x80" two.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Step {
    char32_t code_point;  // the decoded character when valid
    std::size_t length;   // bytes consumed: the sequence, or its maximal subpart (>= 1)
    bool valid;
};

// Decodes the sequence at the start of `s` (which must not be empty).
Step step(std::string_view s);

// True when the whole text is well-formed UTF-8.
bool is_valid(std::string_view s);
// Length of the longest well-formed prefix.
std::size_t valid_prefix_length(std::string_view s);

// The text with every ill-formed part replaced by U+FFFD.
std::string decode_lossy(std::string_view s);
void append_lossy(std::string& out, std::string_view s);

// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values beyond U+10FFFF).
void append_code_point(std::string& out, char32_t cp);

}  // namespace common::utf8
