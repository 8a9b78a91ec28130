// The layers every answer passes through, in one place: the cross-origin policy (any origin;
// methods GET, POST, OPTIONS; request header Content-Type; no credentials), Cache-Control
// "no-cache" unless the handler set its own, and header checks (no CR, LF or other control
// character from received data ever reaches a header).
#pragma once

#include <optional>

#include "src/http/message.hpp"

namespace skerrow::http {

// The answer of the cross-origin layer to an OPTIONS request (a preflight), or nullopt for
// any other request.
std::optional<Response> cors_preflight(const Request& req);

// Applied to every answer before it is written, errors and preflight answers included.
void apply_layers(const Request& req, Response& res);

// True when the field may be written as is: a token name and a value without control
// characters other than horizontal tab.
bool valid_header(std::string_view name, std::string_view value);

}  // namespace skerrow::http
