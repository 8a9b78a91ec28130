// Tuner front-end configuration file: one YAML document describing the receiving front-ends
// (capture files, Inverto boxes, EKT devices, DVB network adaptors, an empty front-end, TAP and
// TUN interfaces), each possibly naming the delivery parameters of the stream it stands for as
// a node tagged with the variant name (`!DVBS2_NIPDeliveryParameters {...}`). A library
// capability: no path of the running system reads or writes this file.
//
// Reading (libyaml's events, so that a key with no value and the plain scalar `null` stay two
// different things): keys in any order, unknown keys skipped, a known key twice refused, the
// first missing key reported in table order, anchors and aliases followed; the first failure is
// logged once at error level and returned as IoError{Other, message at line L column C}.
// Writing: keys in table order, absent values left out or written as null as each table says.
// The EKT password is held as read but never logged, never put in an error text and always
// written as null.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/result.hpp"
#include "signalling/src/dvbnip/networkinformationfile.hpp"

namespace signalling::others {

using dvbnip::LinkLayerFormat;
using dvbnip::NIPDeliveryParameters;

// An IPv4 or IPv6 address in its standard text form.
struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

    static std::optional<IpAddress> parse(std::string_view text, bool v4_only = false);
    std::string text() const;
    bool operator==(const IpAddress&) const = default;
};
// A TAP/TUN address: dotted-decimal IPv4 only.
struct Ipv4Address {
    IpAddress address;
    bool operator==(const Ipv4Address&) const = default;
};

// Field markers of the YAML mapping (the records are only read and written as YAML).
namespace yaml {
struct Plain {};    // the value's own form
struct Variant {};  // an enumeration whose wrong text is an unknown variant (names the two texts)
struct Secret {};   // a text read as any other and always written as null
inline constexpr Plain plain{};
inline constexpr Variant variant{};
inline constexpr Secret secret{};
}  // namespace yaml

struct NetInterface {
    std::string interface;

    static constexpr std::string_view record_name = "NetInterface";
    static constexpr auto fields() { return std::tuple{common::record::field("interface", &NetInterface::interface, yaml::plain)}; }
    bool operator==(const NetInterface&) const = default;
};

struct PcapFile {
    NIPDeliveryParameters entrypoint;
    std::filesystem::path path;

    static constexpr std::string_view record_name = "PcapFile";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("entrypoint", &PcapFile::entrypoint, yaml::plain), field("path", &PcapFile::path, yaml::plain)};
    }
    bool operator==(const PcapFile&) const = default;

    // The capture file's path: as written when absolute, else joined to `base`.
    std::filesystem::path get_path(const std::filesystem::path& base) const;
};

struct PcapConfig {
    std::vector<PcapFile> files;
    std::optional<NetInterface> net;
    std::uint64_t nb_tuners = 0;

    static constexpr std::string_view record_name = "PcapConfig";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("files", &PcapConfig::files, yaml::plain).show_empty_list(),
            field("net", &PcapConfig::net, yaml::plain),
            field("nb_tuners", &PcapConfig::nb_tuners, yaml::plain),
        };
    }
    bool operator==(const PcapConfig&) const = default;
};

struct InvertoConfig {
    std::string hostname;
    std::uint32_t tun_index = 0;
    std::optional<NIPDeliveryParameters> entrypoint;

    static constexpr std::string_view record_name = "InvertoConfig";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("hostname", &InvertoConfig::hostname, yaml::plain),
            field("tun_index", &InvertoConfig::tun_index, yaml::plain),
            field("entrypoint", &InvertoConfig::entrypoint, yaml::plain).null_when_absent(),
        };
    }
    bool operator==(const InvertoConfig&) const = default;
};

struct EktConfig {
    std::string hostname;
    std::optional<std::string> username;
    std::optional<std::string> password;  // never written, logged or quoted
    std::optional<NIPDeliveryParameters> entrypoint;

    static constexpr std::string_view record_name = "EktConfig";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("hostname", &EktConfig::hostname, yaml::plain),
            field("username", &EktConfig::username, yaml::plain).null_when_absent(),
            field("password", &EktConfig::password, yaml::secret),
            field("entrypoint", &EktConfig::entrypoint, yaml::plain).null_when_absent(),
        };
    }
    bool operator==(const EktConfig&) const = default;
};

struct DVBNet {
    IpAddress ip;
    std::optional<std::uint8_t> prefix_len;
    std::uint32_t adaptor = 0;
    std::optional<NIPDeliveryParameters> entrypoint;
    LinkLayerFormat link_layer_format{};
    std::optional<std::uint16_t> mpe_pid;

    static constexpr std::string_view record_name = "DVBNet";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("ip", &DVBNet::ip, yaml::plain),
            field("prefix_len", &DVBNet::prefix_len, yaml::plain),
            field("adaptor", &DVBNet::adaptor, yaml::plain),
            field("entrypoint", &DVBNet::entrypoint, yaml::plain).null_when_absent(),
            field("link_layer_format", &DVBNet::link_layer_format, yaml::variant),
            field("mpe_pid", &DVBNet::mpe_pid, yaml::plain).null_when_absent(),
        };
    }
    bool operator==(const DVBNet&) const = default;
};

struct FrontendEmptyConfig {
    std::uint64_t nb_tuners = 0;

    static constexpr std::string_view record_name = "FrontendEmptyConfig";
    static constexpr auto fields() { return std::tuple{common::record::field("nb_tuners", &FrontendEmptyConfig::nb_tuners, yaml::plain)}; }
    bool operator==(const FrontendEmptyConfig&) const = default;
};

struct TunTap {
    std::uint32_t index = 0;
    std::optional<Ipv4Address> ipv4;
    std::optional<std::uint8_t> prefix_len;

    static constexpr std::string_view record_name = "TunTap";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("index", &TunTap::index, yaml::plain),
            field("ipv4", &TunTap::ipv4, yaml::plain).null_when_absent(),
            field("prefix_len", &TunTap::prefix_len, yaml::plain),
        };
    }
    bool operator==(const TunTap&) const = default;
};

struct TuneConfig {
    std::optional<PcapConfig> pcap;
    std::optional<std::vector<InvertoConfig>> inverto;
    std::optional<std::vector<EktConfig>> ekt;
    std::optional<std::vector<DVBNet>> dvb;
    std::optional<FrontendEmptyConfig> empty;
    std::optional<std::vector<TunTap>> tap;
    std::optional<std::vector<TunTap>> tun;

    static constexpr std::string_view record_name = "TuneConfig";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("pcap", &TuneConfig::pcap, yaml::plain),       field("inverto", &TuneConfig::inverto, yaml::plain),
            field("ekt", &TuneConfig::ekt, yaml::plain),         field("dvb", &TuneConfig::dvb, yaml::plain),
            field("empty", &TuneConfig::empty, yaml::plain),     field("tap", &TuneConfig::tap, yaml::plain),
            field("tun", &TuneConfig::tun, yaml::plain),
        };
    }
    bool operator==(const TuneConfig&) const = default;

    // Reads the file: a file that cannot be read (or is not UTF-8) gives its I/O error as it
    // came, unlogged; a document that does not fit is logged once and returned as kind Other.
    static common::Result<TuneConfig> open(const std::filesystem::path& path);
    // The same for a text already in memory.
    static common::Result<TuneConfig> from_yaml(std::string_view text);
    // One YAML document. A configuration that cannot be written (a path or text that is not
    // UTF-8) is an error value.
    common::Result<std::string> to_yaml() const;
};

}  // namespace signalling::others
