// Request-body and query rules shared by every route: the JSON content type check, the size
// limits with their answers, content decoding (gzip, deflate, br, zstd) and query strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/http/message.hpp"

namespace skerrow::http {

// True for a Content-Type whose media type parses and whose subtype is "json" or ends in
// "+json" (application/json, application/ld+json, with any parameters).
bool is_json_content_type(std::optional<std::string_view> content_type);

struct Decoded {
    enum class Status { Ok, Overflow, Corrupt } status = Status::Ok;
    std::string body;
    std::string error;  // Corrupt: the decoder's message
};
// Decodes a body sent with `content_encoding` (gzip, deflate as zlib, br, zstd; identity or no
// coding passes through; an unknown coding passes through unchanged). The output stops at
// `limit` bytes: more is Overflow, so a small compressed body cannot expand without bound.
Decoded decode_content(std::optional<std::string_view> content_encoding, std::string&& body, std::size_t limit);

// Plain-text answers of the JSON body rules.
Response content_type_error();                                   // 400 "Content type error"
Response json_deserialize_error(std::string_view message);       // 400 "Json deserialize error: …"
Response json_too_large(std::uint64_t length, std::size_t limit);  // 413 declared length over the limit
Response json_overflow(std::size_t limit);                       // 413 body grew over the limit
Response payload_overflow();                                     // 413 raw body over its limit
Response payload_error(std::string_view message);                // 400 body could not be decoded
Response query_deserialize_error(std::string_view message);      // 400 "Query deserialize error: …"
Response context_not_found();                                    // 404 "Context not found"
// 503 "<Component> unavailable: <reason>" (first letter in upper case): the context's actor
// cannot take or answer the query; said so rather than answered as "nothing yet".
Response unavailable(std::string_view component, std::string_view reason);

// Query string split into decoded key/value pairs ('+' is a space, %XX escapes decoded; a
// malformed escape is kept as written).
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// Reads an unsigned 32-bit field `key` of a query (the ContextID record): the number, or the
// reader's message ("missing field `ctx`", "duplicate field `ctx`", "invalid digit found in
// string", "number too large to fit in target type", "cannot parse integer from empty string").
struct QueryU32 {
    std::optional<std::uint32_t> value;
    std::string error;
};
QueryU32 query_u32(std::string_view query, std::string_view key);

}  // namespace skerrow::http
