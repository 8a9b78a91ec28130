#include "src/http/router.hpp"

#include <cctype>

namespace skerrow::http {

Route get(std::string path, std::string name, Handler h) {
    Route r;
    r.method = Method::Get;
    r.path = std::move(path);
    r.name = std::move(name);
    r.handler = std::move(h);
    return r;
}

Route post_json(std::string path, std::string name, Handler h) {
    Route r;
    r.method = Method::Post;
    r.path = std::move(path);
    r.name = std::move(name);
    r.body = BodyRule::Json;
    r.handler = std::move(h);
    return r;
}

Router::Router() : api_("/api") {}

namespace {

// `path` lies in a scope with `prefix` when it equals it or continues it after a "/".
bool in_scope(std::string_view prefix, std::string_view path) {
    if (path.substr(0, prefix.size()) != prefix) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/' || (!prefix.empty() && prefix.back() == '/');
}

const Route* match_route(const Route& r, Method method, std::string_view path, std::string& tail) {
    if (r.method != method) return nullptr;
    if (r.prefix) {
        if (path.substr(0, r.path.size()) != r.path) return nullptr;
        tail = std::string(path.substr(r.path.size()));
        return &r;
    }
    return path == r.path ? &r : nullptr;
}

const Route* match_scope(const Scope& s, Method method, std::string_view path, std::string& tail) {
    if (!in_scope(s.prefix, path)) return nullptr;
    const std::string_view rest = path.substr(s.prefix.size());
    for (const auto& r : s.routes) {
        if (auto* m = match_route(r, method, rest, tail)) return m;
    }
    for (const auto& sub : s.scopes) {
        if (auto* m = match_scope(sub, method, rest, tail)) return m;
    }
    return nullptr;
}

void walk(const Scope& s, const std::string& base, const std::function<void(const std::string&, const Route&)>& f) {
    const std::string here = base + s.prefix;
    for (const auto& r : s.routes) f(here + r.path, r);
    for (const auto& sub : s.scopes) walk(sub, here, f);
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Router::Match Router::match(Method method, std::string_view path) const {
    Match m;
    if (in_scope(api_.prefix, path)) {
        m.route = match_scope(api_, method, path, m.tail);
        return m;  // nothing outside the API answers a path under it
    }
    for (const auto& r : app_) {
        if (auto* hit = match_route(r, method, path, m.tail)) {
            m.route = hit;
            return m;
        }
    }
    return m;
}

void Router::for_each_api_route(const std::function<void(const std::string&, const Route&)>& f) const {
    walk(api_, "", f);
}

std::string normalize_path(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
            const int h = hex(raw[i + 1]), l = hex(raw[i + 2]);
            if (h >= 0 && l >= 0) {
                const char c = static_cast<char>(h * 16 + l);
                if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
                    out += c;
                    i += 2;
                    continue;
                }
            }
        }
        out += raw[i];
    }
    return out;
}

}  // namespace skerrow::http
