#include "src/receiver/ipv4header.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace skerrow::receiver {

namespace {

constexpr std::uint16_t kEtherIpv4 = 0x0800;
// 802.1Q, 802.1ad and the older QinQ type; a frame with more tags than this is not followed.
constexpr int kMaxVlanTags = 3;

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }

std::optional<std::span<const std::uint8_t>> after(std::span<const std::uint8_t> frame, std::size_t offset) {
    if (frame.size() < offset + 20) return std::nullopt;
    return frame.subspan(offset);
}

}  // namespace

std::optional<Ipv4Header> Ipv4Header::view(std::span<const std::uint8_t> packet) {
    if (packet.size() < 20) return std::nullopt;
    return Ipv4Header(packet);
}

// Twice per packet: written by hand rather than through a format string.
std::string dotted(const std::array<std::uint8_t, 4>& a) {
    char out[15];
    std::size_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i != 0) out[n++] = '.';
        const unsigned v = a[i];
        if (v >= 100) out[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) out[n++] = static_cast<char>('0' + v / 10 % 10);
        out[n++] = static_cast<char>('0' + v % 10);
    }
    return std::string(out, n);
}

std::optional<std::span<const std::uint8_t>> ipv4_packet(std::span<const std::uint8_t> frame, LinkLayer link) {
    switch (link) {
        case LinkLayer::Ethernet: {
            if (frame.size() < 14) return std::nullopt;
            std::size_t type_at = 12;
            std::uint16_t type = be16(frame, type_at);
            for (int tags = 0; (type == 0x8100 || type == 0x88a8 || type == 0x9100) && tags < kMaxVlanTags; ++tags) {
                type_at += 4;
                if (frame.size() < type_at + 2) return std::nullopt;
                type = be16(frame, type_at);
            }
            if (type != kEtherIpv4) return std::nullopt;
            return after(frame, type_at + 2);
        }
        case LinkLayer::LinuxSll:
            if (frame.size() < 16 || be16(frame, 14) != kEtherIpv4) return std::nullopt;
            return after(frame, 16);
        case LinkLayer::LinuxSll2:
            if (frame.size() < 20 || be16(frame, 0) != kEtherIpv4) return std::nullopt;
            return after(frame, 20);
        case LinkLayer::BsdLoopback: {
            if (frame.size() < 4) return std::nullopt;
            // AF_INET is 2 on every system, written in the capturing host's byte order.
            const bool inet = (frame[0] == 2 && frame[1] == 0 && frame[2] == 0 && frame[3] == 0) ||
                              (frame[0] == 0 && frame[1] == 0 && frame[2] == 0 && frame[3] == 2);
            if (!inet) return std::nullopt;
            return after(frame, 4);
        }
        case LinkLayer::RawIp:
            if (frame.empty() || (frame[0] >> 4) != 4) return std::nullopt;
            return after(frame, 0);
    }
    return std::nullopt;
}

StripResult strip_udp(std::span<const std::uint8_t> frame, LinkLayer link) {
    StripResult r;
    auto ip = ipv4_packet(frame, link);
    if (!ip) return r;
    auto h = Ipv4Header::view(*ip);
    if (!h) return r;
    r.error = StripError::NotUdp;
    const std::size_t b = ip->size();
    const std::size_t ihl = h->ihl_bytes();
    const std::size_t hl = std::max<std::size_t>(ihl, 20);
    const std::size_t tl = h->total_length();
    const std::size_t end = std::min(b, hl + (tl > ihl ? tl - ihl : 0));
    if (b <= hl || end < hl + 8) return r;
    // Only whole UDP datagrams: another protocol or a fragment has no UDP header to read here.
    if (h->protocol() != 17 || h->more_fragments() || h->fragment_offset() != 0) return r;
    UdpDatagram u;
    u.source = h->source();
    u.destination = h->destination();
    u.destination_port = be16(*ip, hl + 2);
    u.identification = h->identification();
    u.payload = ip->subspan(hl + 8, end - hl - 8);
    r.udp = u;
    return r;
}

}  // namespace skerrow::receiver
