// Absolute URLs with the normalisation of the WHATWG URL Standard, parsed and joined over
// Boost.URL (RFC 3986), for content locations, base URLs and segment addresses.
//
// Parsing (Url::parse) takes an absolute URL and gives it the WHATWG form: surrounding C0 controls
// and spaces trimmed, tabs and newlines removed, the scheme lower-cased; for the web schemes
// (http, https, ws, wss, ftp, file) backslashes read as slashes, any number of slashes before the
// authority, the host percent-decoded and lower-cased (an IPv4 address in any WHATWG number form
// written as four decimals, an IPv6 address in its compressed form), the default port dropped and
// an empty path written as "/"; "." and ".." segments (also as %2e) removed from hierarchical
// paths. Other schemes (tag:, urn:, ...) keep their host as written and an opaque path unchanged.
//
// Joining (Url::join) resolves a reference by RFC 3986 section 5, then normalises the result as
// above. Unlike a WHATWG join it also resolves relative references against bases without a
// hierarchical path, such as the tag: URIs of multicast ABR senders: "tag:a,2024:x/m.mpd" joined
// with "s.m4s" gives "tag:a,2024:x/s.m4s".
//
// Limits: bytes that RFC 3986 does not allow where they stand (spaces, quotes, '|', '^', non-ASCII
// bytes, a '%' without two hex digits) are percent-encoded, which WHATWG leaves raw for some of
// them; a host with non-ASCII characters is refused (no IDNA mapping); a URL longer than
// kMaxUrlLength bytes is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace common {

// The host name that DVB-NIP reserves for the gateway's local namespace ("http://dvb.gw/...").
inline constexpr std::string_view kGatewayHost = "dvb.gw";

inline constexpr std::size_t kMaxUrlLength = 64 * 1024;

enum class UrlError : std::uint8_t {
    RelativeWithoutBase,   // no scheme: a relative reference given where an absolute URL is needed
    EmptyHost,             // a web scheme without a host
    InvalidPort,           // a port that is not a number up to 65535
    InvalidIpv4,           // a host that ends in a number but is no IPv4 address
    InvalidIpv6,           // a bracketed host that is no IPv6 address
    InvalidDomainCharacter,
    InvalidInternationalDomain,  // non-ASCII host (no IDNA mapping here)
    InvalidSyntax,         // anything else the URI grammar refuses
    TooLong,
};

// "relative URL without a base", "empty host", "invalid port number", ...
std::string_view url_error_text(UrlError e);

enum class UrlHostKind : std::uint8_t { None, Domain, Ipv4, Ipv6, Opaque };

class UrlResult;

class Url {
public:
    static UrlResult parse(std::string_view text);
    // Resolves `reference` (relative or absolute) against this URL.
    UrlResult join(std::string_view reference) const;

    // The whole serialised URL.
    const std::string& href() const noexcept { return href_; }
    std::string_view scheme() const { return part(0, scheme_end_); }
    bool is_special() const noexcept { return special_; }
    UrlHostKind host_kind() const noexcept { return host_kind_; }
    bool has_host() const noexcept { return host_kind_ != UrlHostKind::None; }
    // The host as serialised (an IPv6 address within brackets); empty when there is none.
    std::string_view host() const { return part(host_start_, host_end_); }
    // The host when it is a domain name (not an address, not an opaque host).
    std::optional<std::string_view> domain() const {
        if (host_kind_ != UrlHostKind::Domain) return std::nullopt;
        return host();
    }
    // The explicit port, absent when none or the scheme's default.
    std::optional<std::uint16_t> port() const noexcept { return port_; }
    std::string_view path() const { return part(path_start_, path_end_); }
    // Without the "?"; absent when the URL has none (an empty query is present and empty).
    std::optional<std::string_view> query() const;
    // Without the "#".
    std::optional<std::string_view> fragment() const;

    void remove_query();
    void remove_fragment();

    bool operator==(const Url& o) const { return href_ == o.href_; }

private:
    friend struct UrlBuilder;
    std::string_view part(std::size_t b, std::size_t e) const { return std::string_view(href_).substr(b, e - b); }

    std::string href_;
    std::size_t scheme_end_ = 0;
    std::size_t host_start_ = 0, host_end_ = 0;
    std::size_t path_start_ = 0, path_end_ = 0;
    std::size_t query_start_ = std::string::npos;     // index of '?'
    std::size_t fragment_start_ = std::string::npos;  // index of '#'
    std::optional<std::uint16_t> port_;
    UrlHostKind host_kind_ = UrlHostKind::None;
    bool special_ = false;
};

// A parsed URL or the reason it is not one.
class UrlResult {
public:
    UrlResult(Url u) : v_(std::move(u)) {}
    UrlResult(UrlError e) : v_(e) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    const Url& value() const& { return std::get<0>(v_); }
    Url&& value() && { return std::get<0>(std::move(v_)); }
    const Url& operator*() const& { return value(); }
    Url&& operator*() && { return std::move(*this).value(); }
    const Url* operator->() const { return &value(); }
    UrlError error() const { return std::get<1>(v_); }
    std::string_view message() const { return url_error_text(error()); }

private:
    std::variant<Url, UrlError> v_;
};

}  // namespace common
