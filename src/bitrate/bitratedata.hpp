// One packet count for the bitrate monitor: the packet's session, its whole length as the packet
// source delivered it and its capture time.
#pragma once

#include <cstdint>
#include <vector>

#include "signalling/src/dvbnip/endpointaddress.hpp"
#include "src/bitrate/sample.hpp"

namespace skerrow::bitrate {

using signalling::dvbnip::EndpointAddress;

struct BitrateData {
    EndpointAddress endpoint;
    std::uint64_t size = 0;
    Time time{};
};

// The packet counts of the receive thread between two posts to the bitrate actor: each session
// once, then the counts in arrival order, consecutive packets of one session with the same time
// summed. The meters thus see exactly the times and order they would packet by packet.
struct BitrateBatch {
    struct Count {
        std::uint32_t endpoint = 0;  // index in `endpoints`
        std::uint64_t size = 0;
        Time time{};
    };
    std::vector<EndpointAddress> endpoints;
    std::vector<Count> counts;
    // The sender's lasting number of each session in `endpoints` (same order, small numbers) in
    // its numbering `numbering`, which no other sender shares: the actor looks a numbered
    // session up once, not with every batch. Batches without numbers (empty, 0) are looked up
    // session by session.
    std::vector<std::uint32_t> ids;
    std::uint64_t numbering = 0;

    bool empty() const { return counts.empty(); }
};

}  // namespace skerrow::bitrate
