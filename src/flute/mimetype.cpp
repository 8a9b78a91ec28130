#include "src/flute/mimetype.hpp"
#include "common/src/ascii.hpp"

#include <cctype>

namespace skerrow::flute {

namespace {

bool is_ows(char c) { return c == ' ' || c == '\t'; }

std::size_t read_token(std::string_view s, std::size_t i) {
    while (i < s.size() && is_token_char(s[i])) ++i;
    return i;
}

}  // namespace

bool is_token_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127) return false;
    switch (c) {
        case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\':
        case '"': case '/': case '[': case ']': case '?': case '=': case '{': case '}':
            return false;
        default:
            return true;
    }
}

std::optional<std::string> MimeType::param(std::string_view name) const {
    const std::string n = common::ascii_lower(name);
    for (const auto& [k, v] : params) {
        if (k == n) return v;
    }
    return std::nullopt;
}

std::optional<MimeType> parse_mime_type(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_ows(s[i])) ++i;
    MimeType m;
    std::size_t e = read_token(s, i);
    if (e == i || e >= s.size() || s[e] != '/') return std::nullopt;
    m.type = common::ascii_lower(s.substr(i, e - i));
    i = e + 1;
    e = read_token(s, i);
    if (e == i) return std::nullopt;
    m.subtype = common::ascii_lower(s.substr(i, e - i));
    i = e;
    for (;;) {
        while (i < s.size() && is_ows(s[i])) ++i;
        if (i == s.size()) break;
        if (s[i] != ';') return std::nullopt;
        ++i;
        while (i < s.size() && is_ows(s[i])) ++i;
        if (i == s.size()) break;  // a trailing ";"
        if (s[i] == ';') continue;
        e = read_token(s, i);
        if (e == i || e >= s.size() || s[e] != '=') return std::nullopt;
        std::string name = common::ascii_lower(s.substr(i, e - i));
        i = e + 1;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char c = s[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < s.size()) c = s[i++];
                value.push_back(c);
            }
            if (!closed) return std::nullopt;
        } else {
            e = read_token(s, i);
            if (e == i) return std::nullopt;
            value = std::string(s.substr(i, e - i));
            i = e;
        }
        m.params.emplace_back(std::move(name), std::move(value));
    }
    return m;
}

bool is_safe_header_content_type(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && c != '\t') || u >= 127) return false;
    }
    return parse_mime_type(text).has_value();
}

}  // namespace skerrow::flute
