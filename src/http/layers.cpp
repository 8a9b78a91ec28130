/*
 * Decides which origin may use the server from a browser and completes the headers of a response.
 * cors_preflight() answers OPTIONS requests by itself, either with a refusal or with the permitted
 * methods and headers, and leaves the origin permission to apply_layers(). Both rest on
 * own_origin(), which compares the request's Origin and Host fields. apply_layers() runs its
 * header check last, so that the fields it added itself are checked too.
 */
#include "src/http/layers.hpp"

#include <cctype>
#include <string>

#include "common/src/log.hpp"

namespace skerrow::http {

namespace {

constexpr std::string_view kTarget = "skerrow::http::layers";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

Response cors_error(std::string text) { return Response::text(400, std::move(text)); }

// "host" or "host:port" without the default port, lower case.
std::string authority(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "Box.local:80" becomes "box.local", while "box.local:8080" keeps its port. The size test
    // leaves a bare ":80" alone, so the result does not shrink to nothing.
    if (out.size() > 3 && out.ends_with(":80")) out.resize(out.size() - 3);
    return out;
}

}  // namespace

bool own_origin(const Request& req) {
    const auto origin = req.headers.get("Origin");
    const auto host = req.headers.get("Host");
    if (!origin || !host || host->empty()) return false;
    // The server speaks plain HTTP only: its pages' origin is "http://" and the Host they asked.
    constexpr std::string_view scheme = "http://";
    if (origin->size() <= scheme.size() || !iequals(origin->substr(0, scheme.size()), scheme)) return false;
    return authority(origin->substr(scheme.size())) == authority(*host);
}

bool valid_header(std::string_view name, std::string_view value) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= 32 || c >= 127) return false;
        if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    // The unsigned type matters: bytes from 128 up, as in UTF-8 text, would be negative in a
    // signed char and be refused as control characters.
    for (unsigned char c : value) {
        if ((c < 32 && c != '\t') || c == 127) return false;
    }
    return true;
}

std::optional<Response> cors_preflight(const Request& req) {
    if (req.method != Method::Options) return std::nullopt;
    const auto origin = req.headers.get("Origin");
    if (!origin) return cors_error("The HTTP request header `Origin` is required but was not provided.");
    if (!own_origin(req)) return cors_error("Origin is not allowed to make this request.");
    const auto method = req.headers.get("Access-Control-Request-Method");
    if (!method) {
        return cors_error("The request header `Access-Control-Request-Method` is required but is missing.");
    }
    // Methods are compared case-sensitively, so "get" is refused; the header names below are
    // matched in any case.
    const std::string_view m = trim(*method);
    if (m != "GET" && m != "POST" && m != "OPTIONS") return cors_error("Requested method is not allowed.");
    if (auto hdrs = req.headers.get("Access-Control-Request-Headers")) {
        std::string_view list = *hdrs;
        while (!list.empty()) {
            const auto comma = list.find(',');
            const std::string_view h = trim(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
            if (h.empty()) continue;
            if (!iequals(h, "content-type")) return cors_error("One or more request headers are not allowed.");
        }
    }
    Response r = Response::empty(200);
    r.headers.set("Access-Control-Allow-Methods", "GET, OPTIONS, POST");
    r.headers.set("Access-Control-Allow-Headers", "content-type");
    return r;
}

void apply_layers(const Request& req, Response& res) {
    // Cross-origin: the API has no authentication, so only the server's own pages may read its
    // answers; a page of any other origin gets no permission.
    if (auto origin = req.headers.get("Origin")) {
        if (own_origin(req)) res.headers.set("Access-Control-Allow-Origin", std::string(*origin));
        // Set for a refused origin as well, so that a cache does not hand an answer made for one
        // origin to another.
        res.headers.set("Vary", "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
    }
    // Default headers, the outer layer.
    if (!res.headers.has("Cache-Control")) res.headers.set("Cache-Control", "no-cache");
    // Header checks: a field carrying a control character would split the answer.
    std::vector<std::string> bad;
    for (const auto& [n, v] : res.headers.fields()) {
        // Names are copied and removed after the loop, because erasing here would invalidate the
        // iteration and the text passed to remove(). That call drops every field of the name,
        // valid ones included.
        if (!valid_header(n, v)) bad.push_back(n);
    }
    for (const auto& n : bad) {
        common::log::warn(kTarget, "Dropped response header \"{}\": its name or value is not allowed in a header", n);
        res.headers.remove(n);
    }
}

}  // namespace skerrow::http
