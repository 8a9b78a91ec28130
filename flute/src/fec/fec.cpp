/*
 * Prints shards as debug text, with symbol bytes in decimal: bytes 0x01 0xff read [1, 255].
 * Doubled braces are fmt's escape for a literal brace.
 */
#include "flute/src/fec/fec.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace flute {

std::string DataFecShard::debug() const {
    return fmt::format("DataFecShard {{ shard: [{}], index: {} }}", fmt::join(shard, ", "), index);
}

std::string RaptorFecShard::debug() const {
    return fmt::format(
        "RaptorFecShard {{ pkt: EncodingPacket {{ payload_id: PayloadId {{ source_block_number: {}, "
        "encoding_symbol_id: {} }}, data: [{}] }} }}",
        pkt.sbn, pkt.esi, fmt::join(pkt.data, ", "));
}

}  // namespace flute
