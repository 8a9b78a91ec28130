// Content encoding code of EXT_CENC and of the FDT's Content-Encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace flute {

enum class Cenc : std::uint8_t { Null = 0, Zlib = 1, Deflate = 2, Gzip = 3 };

// FDT text form: exactly "null", "zlib", "deflate" or "gzip".
std::optional<Cenc> cenc_try_from(std::string_view text);
std::string_view cenc_text(Cenc cenc);
// Variant name ("Null", "Zlib", "Deflate", "Gzip"): debug form and JSON string.
std::string_view cenc_name(Cenc cenc);
// Codes 0 to 3.
std::optional<Cenc> cenc_from_code(std::uint8_t code);

}  // namespace flute
