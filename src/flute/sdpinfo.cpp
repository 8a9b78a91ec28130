/*
 * Turns SDP text into an SDPInfo, derives FLUTE endpoints from it and writes the model as JSON.
 * parse_sdp walks the text line by line, insists on v=, o= and s= in that order, and passes
 * structured values to the parse helpers, whose first error ends the parse. From the first m= line
 * on, lines belong to the latest media description instead of the session. parse_sdp leaves the
 * endpoints empty: fill_endpoints has to run on the result before write_json or to_json if they
 * are to appear in the output. The JSON helpers share one writer and emit into it in call order,
 * so each begin call needs its matching end call.
 */
#include "src/flute/sdpinfo.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace skerrow::flute {

namespace {

using common::IoError;
using common::IoErrorKind;

// Every parse failure here has the kind InvalidData, so callers can tell failures apart only by
// the message.
IoError sdp_error(std::string msg) { return IoError{IoErrorKind::InvalidData, std::move(msg)}; }

// The fields are views into s, so they must not outlive its buffer; parse_media also relies on
// this to find a field's position in the line. Runs of blanks and tabs count as one separator, so
// no field is empty.
std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        // Trailing blanks end here; otherwise "a " would yield a second, empty field and upset the
        // callers' field counts.
        if (i == s.size()) break;
        std::size_t e = i;
        while (e < s.size() && s[e] != ' ' && s[e] != '\t') ++e;
        out.push_back(s.substr(i, e - i));
        i = e;
    }
    return out;
}

template <class I>
std::optional<I> parse_int(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // from_chars does not accept a leading plus, so it is dropped for signed types. Unsigned types
    // keep it and therefore refuse "+5".
    if constexpr (std::is_signed_v<I>) {
        if (s.front() == '+') s.remove_prefix(1);
    }
    I v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end pointer must reach the end of the input, or "8000abc" would pass as 8000.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Has the same whole-string rule as parse_int, with an optional plus. from_chars also reads
// exponents, "inf" and "nan", so the result can be a value that is not finite.
std::optional<float> parse_float(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (s.front() == '+') s.remove_prefix(1);
    float v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Accepts only IPv4 and IPv6 literals; a host name gives nothing. The binary form is printed back
// by inet_ntop, so different spellings of one address compare equal: "2001:DB8:0:0::1" becomes
// "2001:db8::1".
std::optional<SDPAddress> parse_address(std::string_view s) {
    if (s.empty() || s.size() > 64) return std::nullopt;
    // inet_pton needs a terminated string, which a view into the middle of a line does not
    // provide.
    const std::string z(s);
    // Sixteen bytes hold an IPv6 address; an IPv4 address uses the first four.
    unsigned char buf[16];
    char out[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET, z.c_str(), buf) == 1 && inet_ntop(AF_INET, buf, out, sizeof out)) {
        return SDPAddress{out, false};
    }
    if (inet_pton(AF_INET6, z.c_str(), buf) == 1 && inet_ntop(AF_INET6, buf, out, sizeof out)) {
        return SDPAddress{out, true};
    }
    return std::nullopt;
}

// The match is case-sensitive: "in" is kept as Other with its text.
SDPNettype nettype_of(std::string_view s) { return s == "IN" ? SDPNettype{true, {}} : SDPNettype{false, std::string(s)}; }

// Only labels the type. Whether the address is IPv6 is decided by parse_address from the literal
// itself.
SDPAddrtype addrtype_of(std::string_view s) {
    if (s == "IP4") return {SDPAddrtype::Kind::Ip4, {}};
    if (s == "IP6") return {SDPAddrtype::Kind::Ip6, {}};
    return {SDPAddrtype::Kind::Other, std::string(s)};
}

// Needs exactly six fields. The session id and version stay text, so their length is not limited
// by an integer type.
common::Result<SDPOrigin> parse_origin(std::string_view v) {
    auto f = split_ws(v);
    if (f.size() != 6) return sdp_error("invalid origin line");
    auto addr = parse_address(f[5]);
    if (!addr) return sdp_error("invalid origin address");
    return SDPOrigin{std::string(f[0]), std::string(f[1]), std::string(f[2]), nettype_of(f[3]), addrtype_of(f[4]),
                     *addr};
}

common::Result<SDPConnection> parse_connection(std::string_view v) {
    auto f = split_ws(v);
    if (f.size() != 3) return sdp_error("invalid connection line");
    SDPConnection c{nettype_of(f[0]), addrtype_of(f[1]), {}};
    std::string_view a = f[2];
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    // The last piece is pushed before the break, so pieces has at least one element and pieces[0]
    // exists. A trailing slash adds an empty piece, which parse_int refuses below.
    for (;;) {
        auto slash = a.find('/', i);
        pieces.push_back(a.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i));
        if (slash == std::string_view::npos) break;
        i = slash + 1;
    }
    // The longest accepted form is the base address plus two numbers.
    if (pieces.size() > 3) return sdp_error("invalid connection address");
    auto base = parse_address(pieces[0]);
    if (!base) return sdp_error("invalid connection address");
    c.connection_address.base = *base;
    std::vector<std::uint32_t> nums;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        auto n = parse_int<std::uint32_t>(pieces[k]);
        if (!n) return sdp_error("invalid connection address");
        nums.push_back(*n);
    }
    // An IPv6 multicast address carries no TTL: its only slash value is the number of addresses.
    if (base->v6) {
        // "ff15::101/127/3" is refused here, because a second number has no meaning for IPv6.
        if (nums.size() > 1) return sdp_error("invalid connection address");
        if (nums.size() == 1) c.connection_address.numaddr = nums[0];
    } else {
        if (!nums.empty()) c.connection_address.ttl = nums[0];
        if (nums.size() > 1) c.connection_address.numaddr = nums[1];
    }
    return c;
}

// Splits at the first colon, so "AS:128" gives As and 128. Blanks around the number are not
// skipped, which makes "AS: 128" an error.
common::Result<SDPBandwidth> parse_bandwidth(std::string_view v) {
    auto colon = v.find(':');
    if (colon == std::string_view::npos) return sdp_error("invalid bandwidth line");
    auto t = v.substr(0, colon);
    auto n = parse_int<std::uint32_t>(v.substr(colon + 1));
    if (!n || t.empty()) return sdp_error("invalid bandwidth line");
    SDPBwtype bt;
    if (t == "CT") {
        bt.kind = SDPBwtype::Kind::Ct;
    } else if (t == "AS") {
        bt.kind = SDPBwtype::Kind::As;
    } else {
        // An unknown type is kept with its text instead of failing the description.
        bt = {SDPBwtype::Kind::Other, std::string(t)};
    }
    return SDPBandwidth{bt, *n};
}

// Reads a number with an optional unit letter and stores it in seconds, keeping the unit for the
// JSON output. "7d" gives Days and 604800, "-1h" gives Hours and -3600, and a plain "3600" gives
// None and 3600.
std::optional<TypedTime> parse_typed_time(std::string_view s) {
    if (s.empty()) return std::nullopt;
    TypedTime t;
    std::int64_t mult = 1;
    switch (s.back()) {
        case 'd': t.unit = TypedTime::Unit::Days; mult = 86400; break;
        case 'h': t.unit = TypedTime::Unit::Hours; mult = 3600; break;
        case 'm': t.unit = TypedTime::Unit::Minutes; mult = 60; break;
        case 's': t.unit = TypedTime::Unit::Seconds; mult = 1; break;
        default: t.unit = TypedTime::Unit::None; break;
    }
    // The letter has to go before parse_int, which accepts nothing after the digits.
    if (t.unit != TypedTime::Unit::None) s.remove_suffix(1);
    // A lone "d" is empty by now. The plus is refused here because parse_int would drop it for a
    // signed type.
    if (s.empty() || s.front() == '+') return std::nullopt;
    auto n = parse_int<std::int64_t>(s);
    if (!n) return std::nullopt;
    // Checking against the limit divided by the factor keeps the multiplication below from
    // overflowing, which is undefined for signed integers. With days, 106751991167300 still fits
    // and 106751991167301 is refused.
    if (*n > std::numeric_limits<std::int64_t>::max() / mult || *n < std::numeric_limits<std::int64_t>::min() / mult) {
        return std::nullopt;
    }
    t.seconds = *n * mult;
    return t;
}

// The first two fields are interval and duration, the others offsets. "7d 1h 0 25h" gives 604800,
// 3600 and the offsets 0 and 90000.
common::Result<SDPRepeat> parse_repeat(std::string_view v) {
    auto f = split_ws(v);
    if (f.size() < 2) return sdp_error("invalid repeat line");
    SDPRepeat r;
    std::vector<TypedTime> all;
    for (auto p : f) {
        auto t = parse_typed_time(p);
        if (!t) return sdp_error("invalid repeat line");
        all.push_back(*t);
    }
    r.interval = all[0];
    r.duration = all[1];
    // The check for two fields above keeps begin() + 2 within the vector; with exactly two fields
    // the offsets are empty.
    r.offsets.assign(all.begin() + 2, all.end());
    return r;
}

// Fields come in pairs of adjustment time and offset: "2882844526 -1h 2898848070 0" gives two
// parts with offsets -3600 and 0. One bad pair rejects the whole line.
common::Result<SDPZone> parse_zone(std::string_view v) {
    auto f = split_ws(v);
    if (f.empty() || f.size() % 2 != 0) return sdp_error("invalid zone line");
    SDPZone z;
    // The even field count checked above makes f[i + 1] valid.
    for (std::size_t i = 0; i < f.size(); i += 2) {
        auto at = parse_int<std::uint64_t>(f[i]);
        auto off = parse_typed_time(f[i + 1]);
        if (!at || !off) return sdp_error("invalid zone line");
        z.parts.push_back({*at, *off});
    }
    return z;
}

// Cannot fail: an unknown method is kept as Other. Only the first colon separates, so a key that
// contains colons itself stays whole.
SDPKey parse_key(std::string_view v) {
    auto colon = v.find(':');
    // Without a colon the count is npos and the whole value is the method: "prompt" gives Prompt
    // with an empty key. "prompt:" gives the same, so the model does not tell the two apart.
    std::string_view m = v.substr(0, colon);
    SDPKey k;
    if (colon != std::string_view::npos) k.encryption_key = std::string(v.substr(colon + 1));
    if (m == "clear") {
        k.method.kind = SDPKeyMethod::Kind::Clear;
    } else if (m == "base64") {
        k.method.kind = SDPKeyMethod::Kind::Base64;
    } else if (m == "uri") {
        k.method.kind = SDPKeyMethod::Kind::Uri;
    } else if (m == "prompt") {
        k.method.kind = SDPKeyMethod::Kind::Prompt;
    } else {
        k.method = {SDPKeyMethod::Kind::Other, std::string(m)};
    }
    return k;
}

// Reads payload type, encoding name, clock rate and an optional parameter: "97 L16/8000/2" gives
// 97, "L16", 8000 and 2. The name must not be empty.
common::Result<SDPRtpmap> parse_rtpmap(std::string_view v) {
    auto sp = v.find(' ');
    if (sp == std::string_view::npos) return sdp_error("invalid rtpmap");
    auto pt = parse_int<std::uint32_t>(v.substr(0, sp));
    std::string_view rest = v.substr(sp + 1);
    auto s1 = rest.find('/');
    if (!pt || s1 == std::string_view::npos || s1 == 0) return sdp_error("invalid rtpmap");
    SDPRtpmap r;
    r.payload_type = *pt;
    r.encoding_name = std::string(rest.substr(0, s1));
    rest = rest.substr(s1 + 1);
    auto s2 = rest.find('/');
    // With no second slash s2 is npos and substr takes all that is left, so "L16/8000" works too.
    auto clock = parse_int<std::int32_t>(rest.substr(0, s2));
    if (!clock) return sdp_error("invalid rtpmap");
    r.clock_rate = *clock;
    // A second slash commits to a number: "L16/8000/" is an error, not an absent parameter.
    if (s2 != std::string_view::npos) {
        auto p = parse_int<std::int32_t>(rest.substr(s2 + 1));
        if (!p) return sdp_error("invalid rtpmap");
        r.encoding_params = *p;
    }
    return r;
}

// Maps the attribute name to a kind, with two ways to treat a bad value. Text attributes without a
// value and flags with one fall back to Other, whereas ptime, maxptime, framerate, quality,
// rtpmap, orient and type return an error, and parse_sdp then rejects the whole description.
common::Result<SDPAttribute> parse_attribute(std::string_view v) {
    auto colon = v.find(':');
    const std::string_view name = v.substr(0, colon);
    // Keeps "cat" (no value) apart from "cat:" (an empty value); the first becomes Other, the
    // second Cat with empty text.
    std::optional<std::string_view> value;
    if (colon != std::string_view::npos) value = v.substr(colon + 1);
    using K = SDPAttribute::Kind;
    SDPAttribute a;
    // Keeps the attribute as received, name in text and value apart, so the fallback loses
    // nothing.
    auto other = [&] {
        SDPAttribute o;
        o.kind = K::Other;
        o.text = std::string(name);
        if (value) o.value = std::string(*value);
        return o;
    };
    struct TextAttr {
        std::string_view n;
        K k;
    };
    static constexpr TextAttr text_attrs[] = {{"cat", K::Cat},         {"keywds", K::Keywds}, {"tool", K::Tool},
                                              {"charset", K::Charset}, {"sdplang", K::Sdplang}, {"lang", K::Lang}};
    for (const auto& t : text_attrs) {
        if (name == t.n) {
            if (!value) return other();
            a.kind = t.k;
            a.text = std::string(*value);
            return a;
        }
    }
    static constexpr TextAttr flags[] = {
        {"recvonly", K::Recvonly}, {"sendrecv", K::Sendrecv}, {"sendonly", K::Sendonly}, {"inactive", K::Inactive}};
    for (const auto& t : flags) {
        if (name == t.n) {
            // A flag takes no value, so "recvonly:x" is kept as Other and not read as Recvonly.
            if (value) return other();
            a.kind = t.k;
            return a;
        }
    }
    static constexpr TextAttr numbers[] = {{"ptime", K::Ptime}, {"maxptime", K::Maxptime}, {"framerate", K::Framerate}};
    for (const auto& t : numbers) {
        if (name == t.n) {
            // A missing value and an unreadable one both end as nullopt and share the error below.
            auto f = value ? parse_float(*value) : std::nullopt;
            if (!f) return sdp_error(fmt::format("invalid attribute {}", name));
            a.kind = t.k;
            a.number = *f;
            return a;
        }
    }
    if (name == "quality") {
        auto q = value ? parse_int<std::int32_t>(*value) : std::nullopt;
        if (!q) return sdp_error("invalid attribute quality");
        a.kind = K::Quality;
        a.quality = *q;
        return a;
    }
    if (name == "rtpmap") {
        if (!value) return sdp_error("invalid attribute rtpmap");
        auto r = parse_rtpmap(*value);
        if (!r) return std::move(r).error();
        a.kind = K::Rtpmap;
        a.rtpmap = std::move(*r);
        return a;
    }
    if (name == "orient") {
        if (!value) return sdp_error("invalid attribute orient");
        a.kind = K::Orient;
        if (*value == "portrait") {
            a.orient = SDPOrientation::Portrait;
        } else if (*value == "landscape") {
            a.orient = SDPOrientation::Landscape;
        } else if (*value == "seascape") {
            a.orient = SDPOrientation::Seascape;
        } else {
            return sdp_error("invalid attribute orient");
        }
        return a;
    }
    if (name == "type") {
        if (!value) return sdp_error("invalid attribute type");
        a.kind = K::Type;
        if (*value == "broadcast") {
            a.type = SDPConferenceType::Broadcast;
        } else if (*value == "meeting") {
            a.type = SDPConferenceType::Meeting;
        } else if (*value == "moderated") {
            a.type = SDPConferenceType::Moderated;
        } else if (*value == "test") {
            a.type = SDPConferenceType::Test;
        } else if (*value == "H332") {
            a.type = SDPConferenceType::H332;
        } else {
            return sdp_error("invalid attribute type");
        }
        return a;
    }
    // "flute-tsi" ends here too, as Other with the name in text; get_endpoint searches for it in
    // exactly that form. Giving it a kind of its own means changing get_endpoint as well.
    return other();
}

// Needs media type, port, protocol and at least one format. "audio 49170/2 RTP/AVP 0 96" gives
// port 49170, two ports, RtpAvp and the format text "0 96".
common::Result<SDPMedia> parse_media(std::string_view v) {
    auto f = split_ws(v);
    if (f.size() < 4) return sdp_error("invalid media line");
    SDPMedia m;
    const auto t = f[0];
    using MK = SDPMediaType::Kind;
    if (t == "audio") {
        m.media.kind = MK::Audio;
    } else if (t == "video") {
        m.media.kind = MK::Video;
    } else if (t == "text") {
        m.media.kind = MK::Text;
    } else if (t == "application") {
        m.media.kind = MK::Application;
    } else if (t == "message") {
        m.media.kind = MK::Message;
    } else if (t == "image") {
        m.media.kind = MK::Image;
    } else {
        m.media = {MK::Other, std::string(t)};
    }
    auto slash = f[1].find('/');
    // The 16-bit type bounds the port, so 65536 is an error. Without a slash, substr takes the
    // whole field.
    auto port = parse_int<std::uint16_t>(f[1].substr(0, slash));
    if (!port) return sdp_error("invalid media port");
    m.port = *port;
    if (slash != std::string_view::npos) {
        // The 8-bit type limits the count to 255.
        auto n = parse_int<std::uint8_t>(f[1].substr(slash + 1));
        if (!n) return sdp_error("invalid media port");
        m.num_of_ports = *n;
    }
    const auto p = f[2];
    using PK = SDPProtoType::Kind;
    if (p == "udp") {
        m.proto.kind = PK::Udp;
    } else if (p == "RTP/AVP") {
        m.proto.kind = PK::RtpAvp;
    } else if (p == "RTP/SAVP") {
        m.proto.kind = PK::RtpSavp;
    } else if (p == "RTP/SAVPF") {
        m.proto.kind = PK::RtpSavpf;
    } else {
        // "FLUTE/UDP" is stored here as Other with its text, which is what is_flute compares.
        m.proto = {PK::Other, std::string(p)};
    }
    // The format list as written: the rest of the line after the protocol.
    const auto fmt_start = static_cast<std::size_t>(f[3].data() - v.data());
    // f[3] views the same buffer as v, so the pointer difference is its offset in the line. This
    // would break if split_ws returned copies. Taking the rest of the line keeps the spacing
    // between formats as written.
    std::string_view rest = v.substr(fmt_start);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    m.fmt = std::string(rest);
    return m;
}

// --- JSON ---

void write_address(common::JsonWriter& j, const SDPAddress& a) { j.value(a.text); }

// IN becomes the plain string "In", any other type an object such as {"Other":"XX"}.
void write_nettype(common::JsonWriter& j, const SDPNettype& n) {
    if (n.in) {
        j.value("In");
        return;
    }
    j.begin_object();
    j.field("Other", n.other);
    j.end_object();
}

// Writes a known kind as a plain string and the catch-all kind as an object with its text. Callers
// look up the name before the call, even for the catch-all, which is why their tables need an
// "Other" entry as well.
template <class K>
void write_enum(common::JsonWriter& j, K kind, K other_kind, std::string_view name, const std::string& other) {
    if (kind != other_kind) {
        j.value(name);
        return;
    }
    j.begin_object();
    j.field("Other", other);
    j.end_object();
}

void write_addrtype(common::JsonWriter& j, const SDPAddrtype& a) {
    // Indexed by the enum value, so the order must match SDPAddrtype::Kind; the same holds for the
    // other name tables below.
    static constexpr std::string_view names[] = {"Ip4", "Ip6", "Other"};
    write_enum(j, a.kind, SDPAddrtype::Kind::Other, names[static_cast<int>(a.kind)], a.other);
}

void write_connection(common::JsonWriter& j, const SDPConnection& c) {
    j.begin_object();
    j.key("nettype");
    write_nettype(j, c.nettype);
    j.key("addrtype");
    write_addrtype(j, c.addrtype);
    j.key("connection_address");
    j.begin_object();
    j.key("base");
    write_address(j, c.connection_address.base);
    j.field("ttl", c.connection_address.ttl);
    j.field("numaddr", c.connection_address.numaddr);
    j.end_object();
    j.end_object();
}

void write_bandwidth(common::JsonWriter& j, const SDPBandwidth& b) {
    static constexpr std::string_view names[] = {"Ct", "As", "Other"};
    j.begin_object();
    j.key("bwtype");
    write_enum(j, b.bwtype.kind, SDPBwtype::Kind::Other, names[static_cast<int>(b.bwtype.kind)], b.bwtype.other);
    j.field("bandwidth", b.bandwidth);
    j.end_object();
}

// Writes the unit as key and [seconds, nanos] as value. The number has already been converted, so
// "7d" appears as {"Days":[604800,0]}, not as 7.
void write_typed_time(common::JsonWriter& j, const TypedTime& t) {
    static constexpr std::string_view names[] = {"Seconds", "Minutes", "Hours", "Days", "None"};
    j.begin_object();
    j.key(names[static_cast<int>(t.unit)]);
    j.begin_array();
    j.value(t.seconds);
    j.value(t.nanos);
    j.end_array();
    j.end_object();
}

void write_time(common::JsonWriter& j, const SDPTime& t) {
    j.begin_object();
    j.key("active");
    j.begin_object();
    j.field("start", t.active.start);
    j.field("stop", t.active.stop);
    j.end_object();
    j.key("repeat");
    j.begin_array();
    for (const auto& r : t.repeat) {
        j.begin_object();
        j.key("interval");
        write_typed_time(j, r.interval);
        j.key("duration");
        write_typed_time(j, r.duration);
        j.key("offsets");
        j.begin_array();
        for (const auto& o : r.offsets) write_typed_time(j, o);
        j.end_array();
        j.end_object();
    }
    j.end_array();
    j.key("zone");
    // null means that no z= line was attached to this time.
    if (!t.zone) {
        j.null();
    } else {
        j.begin_object();
        j.key("parts");
        j.begin_array();
        for (const auto& p : t.zone->parts) {
            j.begin_object();
            j.field("adjustment_time", p.adjustment_time);
            j.key("offset");
            write_typed_time(j, p.offset);
            j.end_object();
        }
        j.end_array();
        j.end_object();
    }
    j.end_object();
}

// Serves both the session key and the media keys; an absent key becomes null.
void write_key(common::JsonWriter& j, const std::optional<SDPKey>& k) {
    if (!k) {
        j.null();
        return;
    }
    static constexpr std::string_view names[] = {"Clear", "Base64", "Uri", "Prompt", "Other"};
    j.begin_object();
    j.key("method");
    write_enum(j, k->method.kind, SDPKeyMethod::Kind::Other, names[static_cast<int>(k->method.kind)], k->method.other);
    j.field("encryption_key", k->encryption_key);
    j.end_object();
}

// Flags become a plain string such as "Recvonly"; other kinds become an object with the kind as
// its single key. A new kind needs its name at the matching position in the table.
void write_attribute(common::JsonWriter& j, const SDPAttribute& a) {
    using K = SDPAttribute::Kind;
    static constexpr std::string_view names[] = {"Cat",     "Keywds",  "Tool",     "Ptime",    "Maxptime", "Rtpmap",
                                                 "Recvonly", "Sendrecv", "Sendonly", "Inactive", "Orient",   "Type",
                                                 "Charset", "Sdplang", "Lang",     "Framerate", "Quality", "Other"};
    const auto name = names[static_cast<int>(a.kind)];
    // The flags have to return before begin_object, since the second switch writes the value of an
    // already opened key.
    switch (a.kind) {
        case K::Recvonly:
        case K::Sendrecv:
        case K::Sendonly:
        case K::Inactive:
            j.value(name);
            return;
        default:
            break;
    }
    j.begin_object();
    j.key(name);
    switch (a.kind) {
        case K::Cat:
        case K::Keywds:
        case K::Tool:
        case K::Charset:
        case K::Sdplang:
        case K::Lang:
            j.value(a.text);
            break;
        case K::Ptime:
        case K::Maxptime:
        case K::Framerate:
            j.value(a.number);  // the writer gives null for a value that is not finite
            break;
        case K::Quality:
            j.value(a.quality);
            break;
        case K::Rtpmap:
            j.begin_object();
            j.field("payload_type", a.rtpmap.payload_type);
            j.field("encoding_name", a.rtpmap.encoding_name);
            j.field("clock_rate", a.rtpmap.clock_rate);
            j.field("encoding_params", a.rtpmap.encoding_params);
            j.end_object();
            break;
        case K::Orient: {
            static constexpr std::string_view o[] = {"Portrait", "Landscape", "Seascape"};
            j.value(o[static_cast<int>(a.orient)]);
            break;
        }
        case K::Type: {
            static constexpr std::string_view t[] = {"Broadcast", "Meeting", "Moderated", "Test", "H332"};
            j.value(t[static_cast<int>(a.type)]);
            break;
        }
        // Other is written as a pair of name and value: {"Other":["flute-tsi","5"]}. A new kind
        // without its own case would end up here as well.
        default:
            j.begin_array();
            j.value(a.text);
            j.value(a.value);
            j.end_array();
            break;
    }
    j.end_object();
}

void write_media(common::JsonWriter& j, const SDPMedia& m) {
    static constexpr std::string_view mt[] = {"Audio", "Video", "Text", "Application", "Message", "Image", "Other"};
    static constexpr std::string_view pt[] = {"Udp", "RtpAvp", "RtpSavp", "RtpSavpf", "Other"};
    j.begin_object();
    j.key("media");
    write_enum(j, m.media.kind, SDPMediaType::Kind::Other, mt[static_cast<int>(m.media.kind)], m.media.other);
    j.field("port", m.port);
    j.key("num_of_ports");
    if (m.num_of_ports) {
        // uint8_t is normally a character type; widening it passes the count on as an ordinary
        // number.
        j.value(static_cast<unsigned>(*m.num_of_ports));
    } else {
        j.null();
    }
    j.key("proto");
    write_enum(j, m.proto.kind, SDPProtoType::Kind::Other, pt[static_cast<int>(m.proto.kind)], m.proto.other);
    j.field("fmt", m.fmt);
    j.end_object();
}

}  // namespace

// Does not check is_flute itself; fill_endpoints does that first. The first flute-tsi attribute
// decides, so an unreadable one ends the search even if a good one follows.
std::optional<signalling::dvbnip::EndpointAddress> SDPMediaDescription::get_endpoint(
    const SDPConnection& connection) const {
    for (const auto& a : attributes) {
        // The kind has to be checked along with the text: "a=cat:flute-tsi" also has the text
        // "flute-tsi", but there it is the value of Cat.
        if (a.kind != SDPAttribute::Kind::Other || a.text != "flute-tsi") continue;
        if (!a.value) return std::nullopt;
        std::string_view v = *a.value;
        // Drops one plus by hand, because parse_int keeps it for unsigned types. "+5" gives 5,
        // while "++5" fails in the digit check below.
        if (!v.empty() && v.front() == '+') v.remove_prefix(1);
        if (v.empty()) return std::nullopt;
        for (char c : v) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        auto tsi = parse_int<std::uint64_t>(v);
        // All digits, but too large for 64 bits.
        if (!tsi) return std::nullopt;
        // Only the base address and the first port are used; ttl, numaddr and num_of_ports have no
        // influence on the endpoint.
        return signalling::dvbnip::EndpointAddress{std::nullopt, connection.connection_address.base.text, media.port,
                                                   *tsi};
    }
    return std::nullopt;
}

// Depends on parse_media storing this protocol as Other with its exact text; "flute/udp" in lower
// case does not match.
bool SDPMediaDescription::is_flute() const {
    return media.media.kind == SDPMediaType::Kind::Application && media.proto.kind == SDPProtoType::Kind::Other &&
           media.proto.other == "FLUTE/UDP";
}

void SDPInfo::fill_endpoints() {
    for (auto& md : media_descriptions) {
        // Clearing first makes repeated calls give the same result and leaves media that are not
        // FLUTE without endpoints.
        md.endpoints.clear();
        if (!md.is_flute()) continue;
        // The session connection is only a fallback: one c= line in the media description is
        // enough to replace it. With neither, the list stays empty.
        if (md.connections.empty()) {
            if (connection) {
                if (auto e = md.get_endpoint(*connection)) md.endpoints.push_back(std::move(*e));
            }
            continue;
        }
        // Gives one endpoint per connection, all with the same port and TSI; equal connections
        // give equal entries.
        for (const auto& c : md.connections) {
            if (auto e = md.get_endpoint(c)) md.endpoints.push_back(std::move(*e));
        }
    }
}

void SDPInfo::write_json(common::JsonWriter& j) const {
    j.begin_object();
    // A constant, as the model has no version field and parse_sdp accepts only v=0.
    j.field("version", "V0");
    j.key("origin");
    j.begin_object();
    j.field("username", origin.username);
    j.field("sess_id", origin.sess_id);
    j.field("sess_version", origin.sess_version);
    j.key("nettype");
    write_nettype(j, origin.nettype);
    j.key("addrtype");
    write_addrtype(j, origin.addrtype);
    j.key("unicast_address");
    write_address(j, origin.unicast_address);
    j.end_object();
    j.field("session_name", session_name);
    j.field("session_info", session_info);
    j.field("uri", uri);
    j.key("emails");
    j.begin_array();
    for (const auto& e : emails) j.value(e);
    j.end_array();
    j.key("phones");
    j.begin_array();
    for (const auto& p : phones) j.value(p);
    j.end_array();
    j.key("connection");
    if (connection) {
        write_connection(j, *connection);
    } else {
        j.null();
    }
    j.key("bandwidths");
    j.begin_array();
    for (const auto& b : bandwidths) write_bandwidth(j, b);
    j.end_array();
    j.key("times");
    j.begin_array();
    for (const auto& t : times) write_time(j, t);
    j.end_array();
    j.key("key");
    write_key(j, key);
    j.key("attributes");
    j.begin_array();
    for (const auto& a : attributes) write_attribute(j, a);
    j.end_array();
    j.key("media_descriptions");
    j.begin_array();
    for (const auto& md : media_descriptions) {
        j.begin_object();
        j.key("media");
        write_media(j, md.media);
        j.field("info", md.info);
        j.key("connections");
        j.begin_array();
        for (const auto& c : md.connections) write_connection(j, c);
        j.end_array();
        j.key("bandwidths");
        j.begin_array();
        for (const auto& b : md.bandwidths) write_bandwidth(j, b);
        j.end_array();
        j.key("key");
        write_key(j, md.key);
        j.key("attributes");
        j.begin_array();
        for (const auto& a : md.attributes) write_attribute(j, a);
        j.end_array();
        j.key("endpoints");
        j.begin_array();
        // Empty unless fill_endpoints ran before or the caller filled the list itself.
        for (const auto& e : md.endpoints) e.write_json(j);
        j.end_array();
        j.end_object();
    }
    j.end_array();
    j.end_object();
}

// Uses a writer of its own, so the result is one complete document; write_json can instead embed
// the object in a larger one.
std::string SDPInfo::to_json() const {
    common::JsonWriter j;
    write_json(j);
    return j.take();
}

// Progress is held in three flags and the pointer to the current media description. A description
// is returned only after all lines have passed; an error discards what was read so far.
common::Result<SDPInfo> parse_sdp(std::string_view text) {
    SDPInfo info;
    bool have_version = false, have_origin = false, have_name = false;
    // Null while session lines are read. It points into media_descriptions, whose storage may move
    // on push_back, so it has to be set again after each one.
    SDPMediaDescription* media = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        // A last line without a line feed is read up to the end of the text.
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines are skipped anywhere, even before v=.
        if (line.empty()) continue;
        // Guarantees two characters, so substr(2) below is in range; the value itself may be
        // empty, as in "s=".
        if (line.size() < 2 || line[1] != '=') return sdp_error("invalid line");
        const char type = line[0];
        const std::string_view v = line.substr(2);
        if (!have_version) {
            if (type != 'v' || v != "0") return sdp_error("unsupported version");
            have_version = true;
            continue;
        }
        if (!have_origin) {
            if (type != 'o') return sdp_error("missing origin");
            auto o = parse_origin(v);
            if (!o) return std::move(o).error();
            info.origin = std::move(*o);
            have_origin = true;
            continue;
        }
        // A flag is used instead of testing session_name, because an empty name is accepted and
        // would look like a missing one.
        if (!have_name) {
            if (type != 's') return sdp_error("missing session name");
            info.session_name = std::string(v);
            have_name = true;
            continue;
        }
        // Comes before the media branch, so that a further m= line starts a new description
        // instead of being skipped there.
        if (type == 'm') {
            auto m = parse_media(v);
            if (!m) return std::move(m).error();
            info.media_descriptions.push_back({});
            media = &info.media_descriptions.back();
            media->media = std::move(*m);
            continue;
        }
        // Once a media description is open, nothing returns to the session level. A t= line after
        // the first m= falls into the default case, so it does not count for the time check at the
        // end.
        if (media) {
            switch (type) {
                case 'i': media->info = std::string(v); break;
                case 'c': {
                    auto c = parse_connection(v);
                    if (!c) return std::move(c).error();
                    media->connections.push_back(std::move(*c));
                    break;
                }
                case 'b': {
                    auto b = parse_bandwidth(v);
                    if (!b) return std::move(b).error();
                    media->bandwidths.push_back(std::move(*b));
                    break;
                }
                // A repeated k= or i= line replaces the earlier one, while c=, b= and a= lines add
                // up.
                case 'k': media->key = parse_key(v); break;
                case 'a': {
                    auto a = parse_attribute(v);
                    if (!a) return std::move(a).error();
                    media->attributes.push_back(std::move(*a));
                    break;
                }
                default: break;  // unknown or misplaced line types are skipped
            }
            continue;
        }
        switch (type) {
            case 'i': info.session_info = std::string(v); break;
            case 'u': info.uri = std::string(v); break;
            case 'e': info.emails.emplace_back(v); break;
            case 'p': info.phones.emplace_back(v); break;
            case 'c': {
                auto c = parse_connection(v);
                if (!c) return std::move(c).error();
                // At session level a later c= line replaces the earlier one, unlike in a media
                // description, which collects them.
                info.connection = std::move(*c);
                break;
            }
            case 'b': {
                auto b = parse_bandwidth(v);
                if (!b) return std::move(b).error();
                info.bandwidths.push_back(std::move(*b));
                break;
            }
            case 't': {
                auto f = split_ws(v);
                // Needs exactly two unsigned numbers; "0 0" is accepted and stored as it is.
                if (f.size() != 2) return sdp_error("invalid time line");
                auto start = parse_int<std::uint64_t>(f[0]);
                auto stop = parse_int<std::uint64_t>(f[1]);
                if (!start || !stop) return sdp_error("invalid time line");
                info.times.push_back(SDPTime{{*start, *stop}, {}, std::nullopt});
                break;
            }
            case 'r': {
                // A repeat belongs to the latest t= line, and back() on an empty vector would be
                // undefined.
                if (info.times.empty()) return sdp_error("repeat line without time");
                auto r = parse_repeat(v);
                if (!r) return std::move(r).error();
                info.times.back().repeat.push_back(std::move(*r));
                break;
            }
            case 'z': {
                if (info.times.empty()) return sdp_error("zone line without time");
                auto z = parse_zone(v);
                if (!z) return std::move(z).error();
                // The zone goes to the latest t= line only, not to the earlier ones; a second z=
                // for the same time replaces the first.
                info.times.back().zone = std::move(*z);
                break;
            }
            case 'k': info.key = parse_key(v); break;
            case 'a': {
                auto a = parse_attribute(v);
                if (!a) return std::move(a).error();
                info.attributes.push_back(std::move(*a));
                break;
            }
            default: break;
        }
    }
    // The flags are set strictly in turn, so have_name also proves that version and origin were
    // read. Empty input ends here.
    if (!have_name) return sdp_error("incomplete session description");
    if (info.times.empty()) return sdp_error("missing time description");
    return info;
}

}  // namespace skerrow::flute
