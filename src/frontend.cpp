/*
 * Answers requests for the web interface and the API documentation from tables in memory, without
 * reading a file system. A route handler passes a table and a file name to answer(), which goes
 * through handle_embedded_file() to find() and mime_for() and then copies the result into a
 * response. Up to that copy, the steps only hand out views into the tables and string constants.
 * The lookup relies on each table staying sorted by path in byte order.
 */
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

// Cuts off the directories first, so a dot in a directory name does not count: "v1.2/README" has
// no extension. The comparison is case-sensitive, so "a.PNG" gets the fallback type. The result
// views a constant and may outlive `name`.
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
    // lower_bound() yields the first entry not less than `path`, which is the next larger one when
    // `path` is absent, hence the equality check.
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
    // `key` dies here, but neither view refers to it: the type is a constant and the content
    // belongs to the table.
    return {200, mime_for(key), f->content};
}

namespace {

http::Response answer(std::span<const EmbeddedFile> table, std::string_view name) {
    const EmbeddedAnswer a = handle_embedded_file(table, name);
    http::Response r = http::Response::empty(a.status);
    if (!a.content_type.empty()) r.headers.set("Content-Type", std::string(a.content_type));
    r.body.assign(reinterpret_cast<const char*>(a.body.data()), a.body.size());
    return r;
}

http::Route get_route(std::string path, bool prefix, std::string name, http::Handler h) {
    http::Route r = http::get(std::move(path), std::move(name), std::move(h));
    r.prefix = prefix;
    return r;
}

}  // namespace

http::Route swagger_route() {
    return get_route("/swagger-ui/", true, "swagger_ui", [](http::Request req) -> boost::asio::awaitable<http::Response> {
        // `req` is taken by value, so it lives in the coroutine frame while the view of its tail
        // is in use.
        co_return answer(swagger_files, req.tail.empty() ? std::string_view("index.html") : std::string_view(req.tail));
    });
}

http::Route swagger_redirect_route() {
    return get_route("/swagger-ui", false, "swagger_ui_redirect", [](http::Request) -> boost::asio::awaitable<http::Response> {
        http::Response r = http::Response::empty(308);
        r.headers.set("Location", "/swagger-ui/");
        co_return r;
    });
}

http::Route index_route() {
    return get_route("/", false, "index", [](http::Request) -> boost::asio::awaitable<http::Response> {
        co_return answer(web_files, "index.html");
    });
}

http::Route embedded_file_route() {
    return get_route("/", true, "embedded_file", [](http::Request req) -> boost::asio::awaitable<http::Response> {
        co_return answer(web_files, req.tail);
    });
}

}  // namespace skerrow::frontend
