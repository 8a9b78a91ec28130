#include "src/frontend.hpp"

#include <algorithm>

namespace skerrow::frontend {
namespace {

constexpr std::string_view kNotFound = "404 Not Found";

struct MimeEntry {
    std::string_view ext;
    std::string_view type;
};

// Extensions the embedded tables hold, plus the usual web ones.
constexpr MimeEntry kMime[] = {
    {"css", "text/css"},
    {"eot", "application/vnd.ms-fontobject"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "text/javascript"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"woff", "application/font-woff"},
    {"woff2", "font/woff2"},
};

}  // namespace

std::string_view mime_for(std::string_view name) {
    auto slash = name.rfind('/');
    auto last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    auto ext = last.substr(dot + 1);
    for (const auto& m : kMime) {
        if (m.ext == ext) return m.type;
    }
    return "application/octet-stream";
}

const EmbeddedFile* find(std::span<const EmbeddedFile> table, std::string_view path) {
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
    if (it == table.end() || it->path != path) return nullptr;
    return &*it;
}

EmbeddedAnswer handle_embedded_file(std::span<const EmbeddedFile> table, std::string_view name) {
    std::string key(name);
    std::replace(key.begin(), key.end(), '\\', '/');
    const EmbeddedFile* f = find(table, key);
    if (!f) {
        return {404, {}, {reinterpret_cast<const unsigned char*>(kNotFound.data()), kNotFound.size()}};
    }
    return {200, mime_for(key), f->content};
}

}  // namespace skerrow::frontend
