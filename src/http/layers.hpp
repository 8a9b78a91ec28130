// The layers every answer passes through, in one place: the cross-origin policy (the server's
// own origin only; methods GET, POST, OPTIONS; request header Content-Type; no credentials),
// Cache-Control "no-cache" unless the handler set its own, and header checks (no CR, LF or other
// control character from received data ever reaches a header).
#pragma once

#include <optional>

#include "src/http/message.hpp"

namespace skerrow::http {

// True when the request's Origin is the server's own: "http://" and the Host the request names
// (a page the server itself served, or a proxy in front of it that keeps the Host).
bool own_origin(const Request& req);

// The answer of the cross-origin layer to an OPTIONS request (a preflight), or nullopt for
// any other request. A preflight from another origin is refused (400).
std::optional<Response> cors_preflight(const Request& req);

// Applied to every answer before it is written, errors and preflight answers included.
void apply_layers(const Request& req, Response& res);

// True when the field may be written as is: a token name and a value without control
// characters other than horizontal tab.
bool valid_header(std::string_view name, std::string_view value);

}  // namespace skerrow::http
