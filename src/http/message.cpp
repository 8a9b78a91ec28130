/*
 * Provides header storage and response construction for the HTTP code. Headers keeps a plain list
 * that is searched linearly, with names compared through iequals() and stored in the spelling they
 * were given. The Response factories start from a default response and fill in the status and,
 * except for empty(), a body with its content type.
 */
#include "src/http/message.hpp"

#include <algorithm>
#include <cctype>

namespace skerrow::http {

std::string_view method_name(Method m) {
    switch (m) {
        case Method::Get: return "GET";
        case Method::Post: return "POST";
        case Method::Options: return "OPTIONS";
        case Method::Head: return "HEAD";
        case Method::Put: return "PUT";
        case Method::Delete: return "DELETE";
        case Method::Patch: return "PATCH";
        case Method::Other: break;
    }
    return "OTHER";
}

bool iequals(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal() reads as many characters from `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : fields_) {
        // The first match wins, and the view points into the stored field, so changing the list
        // can leave it dangling.
        if (iequals(n, name)) return std::string_view(v);
    }
    return std::nullopt;
}

void Headers::set(std::string name, std::string value) {
    // Runs before the move, while `name` still holds its text, and clears duplicates left by add()
    // so that one field remains.
    remove(name);
    fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const auto& f) { return iequals(f.first, name); });
}

Response Response::text(unsigned status, std::string body) {
    Response r;
    r.status = status;
    r.headers.set("Content-Type", std::string(kTextPlain));
    r.body = std::move(body);
    return r;
}

Response Response::json(std::string body, unsigned status) {
    Response r;
    r.status = status;
    r.headers.set("Content-Type", std::string(kApplicationJson));
    r.body = std::move(body);
    return r;
}

Response Response::empty(unsigned status) {
    Response r;
    r.status = status;
    return r;
}

}  // namespace skerrow::http
