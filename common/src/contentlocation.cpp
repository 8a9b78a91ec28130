#include "common/src/contentlocation.hpp"

#include "common/src/url.hpp"

namespace common {

std::string get_content_location_path(std::string_view content_location) {
    auto url = Url::parse(content_location);
    if (!url) return std::string(content_location);
    // A host that is a name: a domain of a web URL, or the host of another scheme, which the
    // URL rules keep as written.
    bool named = url->host_kind() == UrlHostKind::Domain || url->host_kind() == UrlHostKind::Opaque;
    if (named && url->host() == kGatewayHost) {
        std::string out(url->path());
        if (auto query = url->query()) {
            out += '?';
            out += *query;
        }
        return out;
    }
    if (!url->has_host()) return std::string(url->path());
    std::string out = "/";
    out += url->host();
    out += url->path();
    return out;
}

}  // namespace common
