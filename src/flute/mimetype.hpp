// A small MIME type reader (RFC 2045 / RFC 7231 media-type syntax): type "/" subtype, then
// parameters "; name=value" with token or quoted-string values. Free of I/O libraries so the
// parsers that use it can be fuzzed alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skerrow::flute {

struct MimeType {
    std::string type;     // lower case
    std::string subtype;  // lower case
    std::vector<std::pair<std::string, std::string>> params;  // names lower case; values unquoted

    // "type/subtype", lower case, without parameters.
    std::string essence() const { return type + "/" + subtype; }
    // First parameter of that name (case-insensitive name).
    std::optional<std::string> param(std::string_view name) const;
};

// nullopt when the text is not a media type.
std::optional<MimeType> parse_mime_type(std::string_view text);

// True for an RFC 7230 token character.
bool is_token_char(char c);
// A content type that may go into an HTTP header as it stands: a media type whose parameters
// are tokens or quoted strings, printable ASCII only (no CR, LF or other control character).
bool is_safe_header_content_type(std::string_view text);

}  // namespace skerrow::flute
