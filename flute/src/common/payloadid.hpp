// FEC payload identifier of one ALC packet, as the per-scheme codecs read it (RFC 5445, 5053,
// 5510, 6330).
#pragma once

#include <cstdint>
#include <optional>

namespace flute {

struct PayloadID {
    std::uint32_t sbn = 0;  // source block number
    std::uint32_t esi = 0;  // encoding symbol id within the block
    std::optional<std::uint32_t> source_block_length;  // source symbols of the block; FEC encoding ID 129 only
    bool operator==(const PayloadID&) const = default;
};

}  // namespace flute
