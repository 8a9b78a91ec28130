// Link-layer, IPv4 and UDP stripping for the receive thread: from a captured frame to the UDP
// payload with its addresses. The link layer is known (pcap header, or bare IPv4 from the TS and
// QStream sources), never guessed from the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "src/receiver/packetgenerator.hpp"

namespace skerrow::receiver {

// A view of an IPv4 header (RFC 791); no checksum check.
class Ipv4Header {
public:
    // Needs 20 bytes; nothing else is checked here.
    static std::optional<Ipv4Header> view(std::span<const std::uint8_t> packet);

    std::uint8_t version() const { return p_[0] >> 4; }
    std::size_t ihl_bytes() const { return std::size_t(p_[0] & 0x0f) * 4; }
    std::uint16_t total_length() const { return std::uint16_t(p_[2] << 8 | p_[3]); }
    std::uint16_t identification() const { return std::uint16_t(p_[4] << 8 | p_[5]); }
    bool more_fragments() const { return (p_[6] & 0x20) != 0; }
    std::uint16_t fragment_offset() const { return std::uint16_t((p_[6] & 0x1f) << 8 | p_[7]); }
    std::uint8_t protocol() const { return p_[9]; }
    std::array<std::uint8_t, 4> source() const { return {p_[12], p_[13], p_[14], p_[15]}; }
    std::array<std::uint8_t, 4> destination() const { return {p_[16], p_[17], p_[18], p_[19]}; }

private:
    explicit Ipv4Header(std::span<const std::uint8_t> p) : p_(p) {}
    std::span<const std::uint8_t> p_;
};

std::string dotted(const std::array<std::uint8_t, 4>& a);

struct UdpDatagram {
    std::array<std::uint8_t, 4> source{};
    std::array<std::uint8_t, 4> destination{};
    std::uint16_t destination_port = 0;
    std::uint16_t identification = 0;  // of the IPv4 header: a copy the network made keeps it
    std::span<const std::uint8_t> payload;
};

enum class StripError {
    NotIpv4,  // too short, IPv6 or another network protocol
    NotUdp,   // no room for a UDP header, another transport protocol, or an IP fragment
};

// The IPv4 packet inside a frame of the given link layer.
std::optional<std::span<const std::uint8_t>> ipv4_packet(std::span<const std::uint8_t> frame, LinkLayer link);

// The UDP datagram of an IPv4 packet. The payload ends at the IPv4 total length when the
// capture holds more (Ethernet padding) and at the end of the capture when it holds less.
struct StripResult {
    std::optional<UdpDatagram> udp;
    StripError error = StripError::NotIpv4;
};
StripResult strip_udp(std::span<const std::uint8_t> frame, LinkLayer link);

}  // namespace skerrow::receiver
