/*
 * Maps content encodings between enumeration values, FDT text, variant names and numeric codes,
 * keeping no state; unknown text or codes yield nothing.
 */
#include "flute/src/common/cenc.hpp"

namespace flute {

std::optional<Cenc> cenc_try_from(std::string_view text) {
    if (text == "null") return Cenc::Null;
    if (text == "zlib") return Cenc::Zlib;
    if (text == "deflate") return Cenc::Deflate;
    if (text == "gzip") return Cenc::Gzip;
    return std::nullopt;
}

std::string_view cenc_text(Cenc cenc) {
    switch (cenc) {
        case Cenc::Null: return "null";
        case Cenc::Zlib: return "zlib";
        case Cenc::Deflate: return "deflate";
        case Cenc::Gzip: return "gzip";
    }
    // Reached only with a value outside the enumeration.
    return "null";
}

std::string_view cenc_name(Cenc cenc) {
    switch (cenc) {
        case Cenc::Null: return "Null";
        case Cenc::Zlib: return "Zlib";
        case Cenc::Deflate: return "Deflate";
        case Cenc::Gzip: return "Gzip";
    }
    return "Null";
}

// Checks the range before the cast, so 3 gives Gzip and 4 gives nothing instead of an unnamed
// value.
std::optional<Cenc> cenc_from_code(std::uint8_t code) {
    if (code > 3) return std::nullopt;
    return static_cast<Cenc>(code);
}

}  // namespace flute
