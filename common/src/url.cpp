/*
 * Parses URLs into one normalised string with offsets into it, and resolves references against
 * such a URL. Parsing splits off scheme, authority, path, query and fragment, normalises each and
 * appends it to href_, noting the offsets as it goes, so the order of the appends matters.
 * Boost.URL then checks the whole string. join encodes the reference, lets Boost.URL resolve it
 * against href_ and sends the result through the same parser, so both routes end in the same
 * normal form. The remove methods cut href_ and keep the offsets in step.
 */
#include "common/src/url.hpp"

#include <array>
#include <cstdio>
#include <vector>

#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace common {

std::string_view url_error_text(UrlError e) {
    switch (e) {
        case UrlError::RelativeWithoutBase: return "relative URL without a base";
        case UrlError::EmptyHost: return "empty host";
        case UrlError::InvalidPort: return "invalid port number";
        case UrlError::InvalidIpv4: return "invalid IPv4 address";
        case UrlError::InvalidIpv6: return "invalid IPv6 address";
        case UrlError::InvalidDomainCharacter: return "invalid domain character";
        case UrlError::InvalidInternationalDomain: return "invalid international domain name";
        case UrlError::InvalidSyntax: return "invalid URL syntax";
        case UrlError::TooLong: return "URL too long";
    }
    // Reached only for a value outside the enumeration.
    return "invalid URL";
}

// Builds a Url from its normalised parts; a friend of Url so that it can set the offsets.
struct UrlBuilder {
    static UrlResult parse(std::string_view input);
};

namespace {

constexpr std::size_t npos = std::string::npos;

// These tests are ASCII-only and ignore the locale. They take unsigned char so that bytes from
// 0x80 up stay positive and are refused.
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
// Expects a character that is_hex accepts; anything else gives a meaningless number.
int hex_value(unsigned char c) {
    if (is_digit(c)) return c - '0';
    return lower(c) - 'a' + 10;
}

// RFC 3986 character classes.
bool is_unreserved(unsigned char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(unsigned char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}
bool is_pchar(unsigned char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@'; }
bool in_path(unsigned char c) { return is_pchar(c) || c == '/'; }
bool in_query(unsigned char c) { return is_pchar(c) || c == '/' || c == '?'; }
// "@" is left out because it ends the user info, so one inside a user name or password gets
// encoded.
bool in_userinfo(unsigned char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; }
bool in_reg_name(unsigned char c) { return is_unreserved(c) || is_sub_delim(c); }

// Tabs and newlines go, leading and trailing C0 controls and spaces go.
std::string preprocess(std::string_view in) {
    std::size_t b = 0, e = in.size();
    while (b < e && static_cast<unsigned char>(in[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20) --e;
    std::string out;
    out.reserve(e - b);
    for (std::size_t i = b; i < e; ++i) {
        if (in[i] != '\t' && in[i] != '\n' && in[i] != '\r') out.push_back(in[i]);
    }
    return out;
}

// Length of the scheme when `s` begins with one followed by ':', else npos.
std::size_t scheme_length(std::string_view s) {
    // A scheme must start with a letter, so "1a:b" has none, and neither has a text in which
    // another character such as "/" comes before the colon.
    if (s.empty() || !is_alpha(static_cast<unsigned char>(s[0]))) return npos;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == ':') return i;
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return npos;
    }
    return npos;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return out;
}

// Expects a lower-case scheme, as does default_port. These schemes get the web rules: backslashes
// count as slashes, the host is checked as a domain or an address, and the path is at least "/".
bool special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}
std::optional<std::uint16_t> default_port(std::string_view s) {
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    if (s == "ftp") return 21;
    return std::nullopt;
}

// Backslashes read as slashes in a web URL, up to its query or fragment.
void backslashes_to_slashes(std::string& s) {
    for (auto& c : s) {
        // Beyond this point a backslash is data, and append_encoded later writes it as %5C.
        if (c == '?' || c == '#') break;
        if (c == '\\') c = '/';
    }
}

void append_pct(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

// Appends `s`, percent-encoding every byte that `allowed` refuses; a '%' that starts a valid
// escape is kept as it is.
template <class Allowed>
void append_encoded(std::string& out, std::string_view s, Allowed allowed) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Only the "%" is copied here; its two hex digits follow as ordinary characters, which the
        // predicates in use all accept. A lone "%" becomes %25, so "100%" gives "100%25". Encoding
        // that result again changes nothing.
        if (c == '%' && i + 2 < s.size() && is_hex(static_cast<unsigned char>(s[i + 1])) &&
            is_hex(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back('%');
        } else if (c != '%' && allowed(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            append_pct(out, c);
        }
    }
}

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An incomplete or malformed escape stays as it stands: "%41%zz" gives "A%zz".
        if (s[i] == '%' && i + 2 < s.size() && is_hex(static_cast<unsigned char>(s[i + 1])) &&
            is_hex(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(s[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(s[i + 2]))));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// A dot may also be written as %2e in either case, and counts as a dot segment all the same.
bool is_single_dot(std::string_view s) { return s == "." || lowered(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
    // The longest spelling, "%2e%2e", has 6 characters, so longer segments are refused without
    // making a lower-case copy.
    if (s.size() < 2 || s.size() > 6) return false;
    const std::string l = lowered(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// A hierarchical path (starting with '/') without its "." and ".." segments.
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> out;
    // Skips the leading "/", which the caller must have made sure of. Empty segments between two
    // slashes are kept as segments of their own.
    std::size_t pos = 1;
    while (true) {
        const std::size_t slash = path.find('/', pos);
        const bool last = slash == npos;
        const std::string_view seg = path.substr(pos, last ? npos : slash - pos);
        if (is_double_dot(seg)) {
            // At the root there is nothing left to remove, so a surplus ".." is ignored: "/../a"
            // gives "/a".
            if (!out.empty()) out.pop_back();
            // A dot segment at the end leaves an empty segment, which keeps the closing slash:
            // "/a/b/.." gives "/a/", not "/a".
            if (last) out.emplace_back();
        } else if (is_single_dot(seg)) {
            if (last) out.emplace_back();
        } else {
            out.push_back(seg);
        }
        if (last) break;
        pos = slash + 1;
    }
    std::string r;
    r.reserve(path.size());
    for (const auto& seg : out) {
        r.push_back('/');
        r.append(seg);
    }
    if (r.empty()) r = "/";
    return r;
}

// One number of a WHATWG IPv4 address (decimal, 0x hex or 0-prefixed octal); none when invalid.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t v = 0;
    for (unsigned char c : s) {
        unsigned d;
        if (radix == 16 && is_hex(c)) d = static_cast<unsigned>(hex_value(c));
        else if (is_digit(c) && c - '0' < static_cast<int>(radix)) d = c - '0';
        else return std::nullopt;
        v = v * radix + d;
        // The cap keeps v * radix from overflowing on long input. It lies above 2^32, the largest
        // limit parse_ipv4 uses, so a capped number is still refused there.
        if (v > (std::uint64_t{1} << 33)) v = std::uint64_t{1} << 33;  // too big either way
    }
    return v;
}

// Returns at least one part, even for an empty host, so callers may use back() without a check.
// The parts are views into the host, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = host.find('.', pos);
        parts.push_back(host.substr(pos, dot == npos ? npos : dot - pos));
        if (dot == npos) break;
        pos = dot + 1;
    }
    return parts;
}

// Decides whether a host must be an IPv4 address. One trailing dot is ignored. "a.1" counts as
// numeric and then fails in parse_ipv4, so it cannot pass as a domain.
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (last.empty()) return false;
    bool digits = true;
    for (unsigned char c : last) digits = digits && is_digit(c);
    if (digits) return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> nums;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n) return std::nullopt;
        nums.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < nums.size(); ++i) {
        if (nums[i] > 255) return std::nullopt;
    }
    // With n numbers the last one has 5 - n bytes: below 256 for four numbers, below 2^24 for two
    // and below 2^32 for one.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - nums.size()));
    if (nums.back() >= limit) return std::nullopt;
    std::uint64_t v = nums.back();
    // Earlier numbers take the bytes from the top down. For "127.1" that is 1 + (127 << 24).
    for (std::size_t i = 0; i + 1 < nums.size(); ++i) v += nums[i] << (8 * (3 - i));
    return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) +
           "." + std::to_string(v & 255);
}

// "[...]" in the compressed lower-case form: the longest run of two or more zero pieces
// (the first of equal runs) as "::", embedded IPv4 written as hex pieces.
std::optional<std::string> parse_ipv6(std::string_view inner) {
    auto r = boost::urls::parse_ipv6_address(inner);
    if (!r) return std::nullopt;
    const auto bytes = r->to_bytes();
    std::array<unsigned, 8> pieces{};
    // Each piece joins two bytes, the high one first.
    for (std::size_t i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] * 256u + bytes[2 * i + 1];
    // Starting at length 1 means that a single zero piece is never shortened; -1 matches no index
    // when there is no run.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (pieces[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[static_cast<std::size_t>(j)] == 0) ++j;
        // A strict comparison lets the first of equal runs win: 2001:db8:0:0:1:0:0:1 becomes
        // 2001:db8::1:0:0:1.
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            // The piece before the run has already written one ":", so just one more is needed,
            // except at the very start.
            out += (i == 0) ? "::" : ":";
            // The loop's own ++i adds the last step past the run.
            i += best_len - 1;
            continue;
        }
        char buf[8];
        const int n = std::snprintf(buf, sizeof buf, "%x", pieces[static_cast<std::size_t>(i)]);
        out.append(buf, static_cast<std::size_t>(n));
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

bool forbidden_host_char(unsigned char c) {
    switch (c) {
        case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
        case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

struct HostOut {
    std::string text;
    UrlHostKind kind = UrlHostKind::None;
};

// Brackets mean IPv6 for every scheme. Otherwise a non-special scheme gets an opaque host, with
// its case kept and odd bytes encoded, while a special one is decoded, lower-cased and told apart
// as IPv4 or domain. Kind None stands for an empty host, which a special scheme may have only when
// it is "file".
std::variant<HostOut, UrlError> parse_host(std::string_view raw, bool special, bool file) {
    if (!raw.empty() && raw.front() == '[') {
        if (raw.back() != ']') return UrlError::InvalidIpv6;
        auto v6 = parse_ipv6(raw.substr(1, raw.size() - 2));
        if (!v6) return UrlError::InvalidIpv6;
        return HostOut{std::move(*v6), UrlHostKind::Ipv6};
    }
    if (!special) {
        for (unsigned char c : raw) {
            if (forbidden_host_char(c)) return UrlError::InvalidDomainCharacter;
        }
        if (raw.empty()) return HostOut{};
        HostOut h;
        h.kind = UrlHostKind::Opaque;
        append_encoded(h.text, raw, in_reg_name);
        return h;
    }
    if (raw.empty()) {
        if (file) return HostOut{};
        return UrlError::EmptyHost;
    }
    // Decoding comes before the checks, so an escaped character is held to the same rules as a
    // plain one: "%2F" turns into "/" and is refused.
    std::string d = percent_decode(raw);
    for (unsigned char c : d) {
        // International names are not converted here; they are accepted only when already in ASCII
        // form, such as "xn--" labels.
        if (c >= 0x80) return UrlError::InvalidInternationalDomain;
    }
    d = lowered(d);
    for (unsigned char c : d) {
        if (forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F || !in_reg_name(c)) return UrlError::InvalidDomainCharacter;
    }
    if (d.empty()) return UrlError::EmptyHost;
    if (ends_in_number(d)) {
        auto v4 = parse_ipv4(d);
        if (!v4) return UrlError::InvalidIpv4;
        return HostOut{std::move(*v4), UrlHostKind::Ipv4};
    }
    if (file && d == "localhost") return HostOut{};
    return HostOut{std::move(d), UrlHostKind::Domain};
}

std::variant<std::optional<std::uint16_t>, UrlError> parse_port(std::string_view s) {
    if (s.empty()) return std::optional<std::uint16_t>{};
    std::uint32_t v = 0;
    for (unsigned char c : s) {
        if (!is_digit(c)) return UrlError::InvalidPort;
        v = v * 10 + (c - '0');
        // Checked after each digit, so v cannot overflow however long the text is. Leading zeros
        // are allowed: "0080" is 80.
        if (v > 65535) return UrlError::InvalidPort;
    }
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(v));
}

// Path, query and fragment of what follows an authority (or of a relative reference).
struct Tail {
    std::string_view path, query, fragment;
    // The flags tell an empty part from an absent one: "a?" has a query, "a" has none, and the
    // view is empty in both cases.
    bool has_query = false, has_fragment = false;
};
Tail split_tail(std::string_view s) {
    Tail t;
    t.path = s;
    // The fragment is cut off first because it may contain "?": "a#b?c" has the fragment "b?c" and
    // no query.
    if (const std::size_t h = t.path.find('#'); h != npos) {
        t.fragment = t.path.substr(h + 1);
        t.path = t.path.substr(0, h);
        t.has_fragment = true;
    }
    if (const std::size_t q = t.path.find('?'); q != npos) {
        t.query = t.path.substr(q + 1);
        t.path = t.path.substr(0, q);
        t.has_query = true;
    }
    return t;
}

// Where the authority of `s` ends (first '/', '?' or '#').
std::size_t authority_end(std::string_view s) {
    const std::size_t e = s.find_first_of("/?#");
    return e == npos ? s.size() : e;
}

}  // namespace

UrlResult UrlBuilder::parse(std::string_view input) {
    // The limit applies to the text as given, before any blanks are stripped, so oversized input
    // is refused without being copied.
    if (input.size() > kMaxUrlLength) return UrlError::TooLong;
    std::string s = preprocess(input);
    const std::size_t sl = scheme_length(s);
    if (sl == npos) return UrlError::RelativeWithoutBase;

    Url u;
    const std::string scheme = lowered(std::string_view(s).substr(0, sl));
    u.special_ = special_scheme(scheme);
    const bool file = scheme == "file";
    std::string rest = s.substr(sl + 1);
    // Must happen before any view into rest is taken, since authority, path, query and fragment
    // below all point into it.
    if (u.special_) backslashes_to_slashes(rest);

    std::string_view r = rest;
    bool has_authority = false;
    std::string_view authority;
    if (u.special_ && !file) {
        while (!r.empty() && r.front() == '/') r.remove_prefix(1);
        has_authority = true;
    } else if (r.substr(0, 2) == "//") {
        r.remove_prefix(2);
        has_authority = true;
    } else if (file) {
        has_authority = true;  // an empty host
    }
    if (has_authority && !(file && rest.substr(0, 2) != "//")) {
        const std::size_t ae = authority_end(r);
        authority = r.substr(0, ae);
        r.remove_prefix(ae);
    }

    // Path, query and fragment of what follows the authority.
    const Tail tail = split_tail(r);
    const std::string_view path = tail.path, query = tail.query, fragment = tail.fragment;
    const bool has_query = tail.has_query, has_fragment = tail.has_fragment;

    std::string& out = u.href_;
    out.reserve(s.size() + 8);
    out = scheme;
    out.push_back(':');
    u.scheme_end_ = scheme.size();

    if (has_authority) {
        std::string_view userinfo, hostport = authority;
        if (const std::size_t at = authority.rfind('@'); at != npos) {
            userinfo = authority.substr(0, at);
            hostport = authority.substr(at + 1);
        }
        std::string_view host = hostport, port;
        bool bracket = !hostport.empty() && hostport.front() == '[';
        // An IPv6 host contains colons itself, so the port is looked for only behind the closing
        // bracket.
        if (bracket) {
            const std::size_t close = hostport.find(']');
            if (close == npos) return UrlError::InvalidIpv6;
            host = hostport.substr(0, close + 1);
            const std::string_view after = hostport.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return UrlError::InvalidSyntax;
                port = after.substr(1);
            }
        } else if (const std::size_t colon = hostport.find(':'); colon != npos) {
            host = hostport.substr(0, colon);
            port = hostport.substr(colon + 1);
        }
        auto h = parse_host(host, u.special_, file);
        if (auto* e = std::get_if<UrlError>(&h)) return *e;
        auto p = parse_port(port);
        if (auto* e = std::get_if<UrlError>(&p)) return *e;
        auto& hv = std::get<HostOut>(h);
        auto pv = std::get<std::optional<std::uint16_t>>(p);
        if (pv && pv == default_port(scheme)) pv.reset();
        if (file && pv) return UrlError::InvalidPort;

        out += "//";
        // User info is left out when the host is empty, as there is nothing it could belong to.
        if (!userinfo.empty() && hv.kind != UrlHostKind::None) {
            const std::size_t colon = userinfo.find(':');
            const std::string_view user = userinfo.substr(0, colon);
            const std::string_view pass = colon == npos ? std::string_view{} : userinfo.substr(colon + 1);
            if (!user.empty() || !pass.empty()) {
                append_encoded(out, user, [](unsigned char c) { return in_userinfo(c) && c != ':'; });
                if (!pass.empty()) {
                    out.push_back(':');
                    append_encoded(out, pass, in_userinfo);
                }
                out.push_back('@');
            }
        }
        u.host_start_ = out.size();
        out += hv.text;
        u.host_end_ = out.size();
        u.host_kind_ = hv.kind;
        if (pv) {
            out.push_back(':');
            out += std::to_string(*pv);
        }
        u.port_ = pv;
    } else {
        // Both offsets point to the same place, so the host range is empty but still valid.
        u.host_start_ = u.host_end_ = out.size();
    }

    u.path_start_ = out.size();
    std::string enc_path;
    // Encoding runs before the dot segments are removed. It leaves valid escapes alone, so "%2e"
    // still reaches remove_dot_segments in a form it knows.
    append_encoded(enc_path, path, in_path);
    // Other paths, such as the one in "mailto:a@b", are opaque: they keep their dots and get no
    // leading slash.
    const bool hierarchical = u.special_ || has_authority || (!enc_path.empty() && enc_path.front() == '/');
    if (hierarchical) {
        if (enc_path.empty()) {
            if (u.special_) enc_path = "/";
        } else {
            if (enc_path.front() != '/') enc_path.insert(enc_path.begin(), '/');
            enc_path = remove_dot_segments(enc_path);
        }
        // A path that would read as an authority keeps "/." in front when there is no host.
        if (!has_authority && enc_path.size() >= 2 && enc_path[0] == '/' && enc_path[1] == '/') {
            // "foo:/a/..//b" reduces to the path "//b" and is written "foo:/.//b". path_start_
            // moves past the "/.", which is therefore not part of the path, and parsing the text
            // again gives the same result.
            out += "/.";
            u.path_start_ = out.size();
        }
    }
    out += enc_path;
    u.path_end_ = out.size();
    if (has_query) {
        // The offset is that of the "?" itself, so a reader must skip one character. The fragment
        // offset works the same way with its "#".
        u.query_start_ = out.size();
        out.push_back('?');
        append_encoded(out, query, in_query);
    }
    if (has_fragment) {
        u.fragment_start_ = out.size();
        out.push_back('#');
        append_encoded(out, fragment, in_query);
    }
    // Whatever came out must be a URI that Boost.URL can resolve against.
    if (!boost::urls::parse_uri(out)) return UrlError::InvalidSyntax;
    return u;
}

UrlResult Url::parse(std::string_view text) { return UrlBuilder::parse(text); }

UrlResult Url::join(std::string_view reference) const {
    if (reference.size() > kMaxUrlLength) return UrlError::TooLong;
    std::string r = preprocess(reference);
    if (const std::size_t sl = scheme_length(r); sl != npos) {
        // "http:g" against an http base is a relative reference in a web URL.
        const std::string scheme = lowered(std::string_view(r).substr(0, sl));
        const std::string_view after = std::string_view(r).substr(sl + 1);
        // A reference with a scheme is normally parsed on its own and the base plays no part. The
        // exception needs a special base, the same scheme and no slash behind the colon.
        if (!(special_ && scheme == this->scheme() && (after.empty() || (after.front() != '/' && after.front() != '\\')))) {
            return parse(r);
        }
        r.erase(0, sl + 1);
    }
    if (special_) backslashes_to_slashes(r);

    // Encode what the URI grammar refuses, component by component.
    std::string enc;
    // Views r, which must not change from here on.
    std::string_view v = r;
    if (v.substr(0, 2) == "//") {
        const std::size_t ae = authority_end(v.substr(2)) + 2;
        // Lets the delimiters of an authority through, as they still have to be recognised after
        // encoding; parse checks the host and port later.
        append_encoded(enc, v.substr(0, ae), [](unsigned char c) {
            return in_userinfo(c) || c == '/' || c == '@' || c == '[' || c == ']';
        });
        v.remove_prefix(ae);
    } else {
        // A first segment with ':' would read as a scheme.
        const std::size_t first_end = v.find_first_of("/?#");
        // Such a segment can remain after the scheme was cut off: "http:a:b" leaves "a:b", which
        // goes on as "./a:b". The dot segment disappears again during resolution.
        if (v.substr(0, first_end).find(':') != npos) enc = "./";
    }
    const Tail tail = split_tail(v);
    append_encoded(enc, tail.path, in_path);
    if (tail.has_query) {
        enc.push_back('?');
        append_encoded(enc, tail.query, in_query);
    }
    if (tail.has_fragment) {
        enc.push_back('#');
        append_encoded(enc, tail.fragment, in_query);
    }

    auto ref = boost::urls::parse_relative_ref(enc);
    if (!ref) return UrlError::InvalidSyntax;
    auto base = boost::urls::parse_uri(href_);
    if (!base) return UrlError::InvalidSyntax;
    boost::urls::url dest;
    if (!boost::urls::resolve(*base, *ref, dest)) return UrlError::InvalidSyntax;
    // Parsing the resolved text anew sets the offsets and applies the same normalisation as for a
    // URL given directly.
    return parse(std::string_view(dest.buffer().data(), dest.buffer().size()));
}

std::optional<std::string_view> Url::query() const {
    // npos marks an absent query, giving nullopt; a bare "?" gives an empty text instead.
    if (query_start_ == npos) return std::nullopt;
    const std::size_t end = fragment_start_ == npos ? href_.size() : fragment_start_;
    return part(query_start_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
    if (fragment_start_ == npos) return std::nullopt;
    return part(fragment_start_ + 1, href_.size());
}

void Url::remove_fragment() {
    if (fragment_start_ == npos) return;
    // The fragment is the last part, so cutting the string here leaves the other offsets valid.
    href_.erase(fragment_start_);
    fragment_start_ = npos;
}

void Url::remove_query() {
    if (query_start_ == npos) return;
    const std::size_t end = fragment_start_ == npos ? href_.size() : fragment_start_;
    href_.erase(query_start_, end - query_start_);
    if (fragment_start_ != npos) fragment_start_ = query_start_;
    query_start_ = npos;
}

}  // namespace common
