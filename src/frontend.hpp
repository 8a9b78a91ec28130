// The web interface and the API documentation page, built into the program as tables of files
// sorted by path (byte order), and the lookup that answers a request for one of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/http/router.hpp"

namespace skerrow::frontend {

struct EmbeddedFile {
    std::string_view path;                // relative to the interface's root, "/" separated
    std::array<std::uint8_t, 32> hash;    // SHA-256 of the content (carried, not used)
    std::optional<std::uint64_t> modified;  // seconds since 1970 (carried, not used)
    std::optional<std::uint64_t> created;
    std::span<const unsigned char> content;
};

// Generated at build time (cmake/embed.cmake).
extern const std::span<const EmbeddedFile> web_files;      // the interface, served at "/"
extern const std::span<const EmbeddedFile> swagger_files;  // served under "/swagger-ui/"

// Content type for a file name from the extension of its last component;
// "application/octet-stream" when there is none or it is unknown.
std::string_view mime_for(std::string_view name);

// Binary search by exact path; nullptr when absent.
const EmbeddedFile* find(std::span<const EmbeddedFile> table, std::string_view path);

struct EmbeddedAnswer {
    unsigned status;                 // 200 or 404
    std::string_view content_type;   // empty on 404: the answer names no type of its own
    std::span<const unsigned char> body;
};

// What the interface routes answer for a file name: "\" read as "/", 404 "404 Not Found" when
// the table has no such file.
EmbeddedAnswer handle_embedded_file(std::span<const EmbeddedFile> table, std::string_view name);

// The routes that serve the tables:
// GET "/swagger-ui/" and below: the API documentation page ("/swagger-ui/" is its index.html);
http::Route swagger_route();
// GET "/swagger-ui": redirected to "/swagger-ui/", where the page's relative links resolve;
http::Route swagger_redirect_route();
// GET "/" (name "index"): the interface's index.html;
http::Route index_route();
// GET any other path (name "embedded_file", registered last): the file of that name.
http::Route embedded_file_route();

}  // namespace skerrow::frontend
