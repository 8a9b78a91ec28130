// SDP session descriptions (RFC 4566) as received in FLUTE objects of type "application/sdp":
// the model `SDPInfo`, our own parser and the JSON writer. A media description of a FLUTE
// session ("application" media over "FLUTE/UDP" with an "a=flute-tsi" attribute) yields the
// endpoints of the sessions it announces.
// Free of I/O libraries: fuzzed alone (needs sdpinfo.cpp, signalling's endpointaddress, common).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/src/json_writer.hpp"
#include "common/src/result.hpp"
#include "signalling/src/dvbnip/endpointaddress.hpp"

namespace skerrow::flute {

// An enumeration with a catch-all `Other` variant: `known` indexes the listed variants, or is
// absent and `other` holds the text.
struct SDPNettype {
    bool in = true;  // "IN"
    std::string other;
    bool operator==(const SDPNettype&) const = default;
};
struct SDPAddrtype {
    enum class Kind : std::uint8_t { Ip4, Ip6, Other } kind = Kind::Ip4;
    std::string other;
    bool operator==(const SDPAddrtype&) const = default;
};

// An IP address literal kept in its canonical text (dotted quad, RFC 5952 for IPv6).
struct SDPAddress {
    std::string text;
    bool v6 = false;
    bool operator==(const SDPAddress&) const = default;
};

struct SDPOrigin {
    std::string username;
    std::string sess_id;
    std::string sess_version;
    SDPNettype nettype;
    SDPAddrtype addrtype;
    SDPAddress unicast_address;
    bool operator==(const SDPOrigin&) const = default;
};

struct SDPConnectionAddress {
    SDPAddress base;
    std::optional<std::uint32_t> ttl;
    std::optional<std::uint32_t> numaddr;
    bool operator==(const SDPConnectionAddress&) const = default;
};

struct SDPConnection {
    SDPNettype nettype;
    SDPAddrtype addrtype;
    SDPConnectionAddress connection_address;
    bool operator==(const SDPConnection&) const = default;
};

struct SDPBwtype {
    enum class Kind : std::uint8_t { Ct, As, Other } kind = Kind::As;
    std::string other;
    bool operator==(const SDPBwtype&) const = default;
};
struct SDPBandwidth {
    SDPBwtype bwtype;
    std::uint32_t bandwidth = 0;
    bool operator==(const SDPBandwidth&) const = default;
};

struct TypedTime {
    enum class Unit : std::uint8_t { Seconds, Minutes, Hours, Days, None } unit = Unit::None;
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
    bool operator==(const TypedTime&) const = default;
};

struct SDPActive {
    std::uint64_t start = 0;
    std::uint64_t stop = 0;
    bool operator==(const SDPActive&) const = default;
};
struct SDPRepeat {
    TypedTime interval;
    TypedTime duration;
    std::vector<TypedTime> offsets;
    bool operator==(const SDPRepeat&) const = default;
};
struct SDPZonePart {
    std::uint64_t adjustment_time = 0;
    TypedTime offset;
    bool operator==(const SDPZonePart&) const = default;
};
struct SDPZone {
    std::vector<SDPZonePart> parts;
    bool operator==(const SDPZone&) const = default;
};
struct SDPTime {
    SDPActive active;
    std::vector<SDPRepeat> repeat;
    std::optional<SDPZone> zone;
    bool operator==(const SDPTime&) const = default;
};

struct SDPKeyMethod {
    enum class Kind : std::uint8_t { Clear, Base64, Uri, Prompt, Other } kind = Kind::Clear;
    std::string other;
    bool operator==(const SDPKeyMethod&) const = default;
};
struct SDPKey {
    SDPKeyMethod method;
    std::string encryption_key;
    bool operator==(const SDPKey&) const = default;
};

struct SDPRtpmap {
    std::uint32_t payload_type = 0;
    std::string encoding_name;
    std::int32_t clock_rate = 0;
    std::optional<std::int32_t> encoding_params;
    bool operator==(const SDPRtpmap&) const = default;
};

enum class SDPOrientation : std::uint8_t { Portrait, Landscape, Seascape };
enum class SDPConferenceType : std::uint8_t { Broadcast, Meeting, Moderated, Test, H332 };

struct SDPAttribute {
    enum class Kind : std::uint8_t {
        Cat, Keywds, Tool, Ptime, Maxptime, Rtpmap, Recvonly, Sendrecv, Sendonly, Inactive,
        Orient, Type, Charset, Sdplang, Lang, Framerate, Quality, Other,
    };
    Kind kind = Kind::Other;
    std::string text;                   // Cat, Keywds, Tool, Charset, Sdplang, Lang; Other: the name
    std::optional<std::string> value;   // Other: the value
    float number = 0;                   // Ptime, Maxptime, Framerate
    std::int32_t quality = 0;           // Quality
    SDPRtpmap rtpmap;                   // Rtpmap
    SDPOrientation orient = SDPOrientation::Portrait;
    SDPConferenceType type = SDPConferenceType::Broadcast;
    bool operator==(const SDPAttribute&) const = default;
};

struct SDPMediaType {
    enum class Kind : std::uint8_t { Audio, Video, Text, Application, Message, Image, Other } kind = Kind::Application;
    std::string other;
    bool operator==(const SDPMediaType&) const = default;
};
struct SDPProtoType {
    enum class Kind : std::uint8_t { Udp, RtpAvp, RtpSavp, RtpSavpf, Other } kind = Kind::Udp;
    std::string other;
    bool operator==(const SDPProtoType&) const = default;
};
struct SDPMedia {
    SDPMediaType media;
    std::uint16_t port = 0;
    std::optional<std::uint8_t> num_of_ports;
    SDPProtoType proto;
    std::string fmt;
    bool operator==(const SDPMedia&) const = default;
};

struct SDPMediaDescription {
    SDPMedia media;
    std::optional<std::string> info;
    std::vector<SDPConnection> connections;
    std::vector<SDPBandwidth> bandwidths;
    std::optional<SDPKey> key;
    std::vector<SDPAttribute> attributes;
    std::vector<signalling::dvbnip::EndpointAddress> endpoints;

    // The FLUTE session this media announces on `connection`: from its first "flute-tsi"
    // attribute (unsigned decimal, an optional "+"), the connection's base address and the
    // media port; absent without a readable first "flute-tsi".
    std::optional<signalling::dvbnip::EndpointAddress> get_endpoint(const SDPConnection& connection) const;
    // True for "application" media over exactly "FLUTE/UDP".
    bool is_flute() const;
    bool operator==(const SDPMediaDescription&) const = default;
};

struct SDPInfo {
    std::string session_name;
    SDPOrigin origin;
    std::optional<std::string> session_info;
    std::optional<std::string> uri;
    std::vector<std::string> emails;
    std::vector<std::string> phones;
    std::optional<SDPConnection> connection;
    std::vector<SDPBandwidth> bandwidths;
    std::vector<SDPTime> times;
    std::optional<SDPKey> key;
    std::vector<SDPAttribute> attributes;
    std::vector<SDPMediaDescription> media_descriptions;

    // Fills every FLUTE media description's endpoints (its own connections, else the session's).
    void fill_endpoints();
    // {"version":"V0","origin":…,"session_name":…, …,"media_descriptions":[…]}
    void write_json(common::JsonWriter& j) const;
    std::string to_json() const;
    bool operator==(const SDPInfo&) const = default;
};

// Parses a session description. Lines end in "\n" or "\r\n"; "v=0" must come first, then "o="
// and "s="; at least one "t=" line is needed. Lines of unknown types are skipped.
common::Result<SDPInfo> parse_sdp(std::string_view text);

}  // namespace skerrow::flute
