// The path under which a received file is shown and fetched, from its content location: a
// locator on the gateway's own host (kGatewayHost) keeps its path and query; any other locator
// becomes "/" + its host + its path; a text that is no absolute URL stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Parsed by the WHATWG rules of common/src/url.hpp (scheme and web hosts lower-cased, default
// port dropped, an empty web path written "/"). On the gateway host: path, then "?" and the
// query when there is one (an empty query still gives the "?"). Elsewhere: "/", the host as
// serialised (IPv6 within brackets) and the path, no query; with no host at all the path alone.
// Port and fragment are always left out.
std::string get_content_location_path(std::string_view content_location);

}  // namespace common
