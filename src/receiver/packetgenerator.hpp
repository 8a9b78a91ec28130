// The packet source interface behind every input (pcap file, TS file with MPE, QStream box).
//
// Flow control travels as I/O error kinds of a failed next_packet():
//   TimedOut        nothing to hand out now ("Continue"); call again at once
//   ConnectionReset this pass over the input is over; call reset(), then go on
//   UnexpectedEof   the input is finished; stop
//   anything else   the input failed; stop
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/src/result.hpp"
#include "src/receiver/clock.hpp"
#include "src/receiver/packetreaderinfo.hpp"

namespace skerrow::receiver {

// What a frame starts with. pcap captures say it in their global header; the TS and QStream
// sources always hand out bare IPv4 datagrams.
enum class LinkLayer {
    Ethernet,   // Ethernet II, possibly VLAN tagged
    LinuxSll,   // Linux cooked capture v1 (16-byte header)
    LinuxSll2,  // Linux cooked capture v2 (20-byte header)
    BsdLoopback,  // 4-byte address family in host order of the capturing machine
    RawIp,      // bare IP datagram (version in the first nibble)
};

struct Packet {
    std::span<const std::uint8_t> data;  // owned by the source, valid until its next call
    SystemTime time;                     // capture time
    LinkLayer link = LinkLayer::RawIp;
};

class PacketGenerator {
public:
    virtual ~PacketGenerator() = default;
    virtual common::Result<Packet> next_packet() = 0;
    virtual common::Result<void> reset() = 0;
    virtual const PacketReaderInfo& get_stat() const = 0;
};

// The "nothing yet" answer of every source.
inline common::IoError continue_error() { return {common::IoErrorKind::TimedOut, "Continue"}; }

}  // namespace skerrow::receiver
