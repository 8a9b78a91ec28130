// One FEC-encoded source block of a transfer, handed out shard by shard.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/fec/fec.hpp"

namespace flute::sender {

struct BlockShard {
    std::span<const std::uint8_t> data;
    std::uint32_t sbn = 0;
    std::uint32_t esi = 0;
    bool is_source_symbol = false;
    bool is_last_symbol = false;
};

class Block {
public:
    // K = ceil(bytes / E) source symbols, encoded with the OTI's scheme.
    static common::Result<Block> new_from_buffer(std::uint32_t sbn, std::span<const std::uint8_t> bytes, const Oti& oti);
    static common::Result<FecShards> create_shards_reed_solomon_gf8(std::uint32_t nb_parity_symbols,
                                                                    std::uint16_t encoding_symbol_length,
                                                                    std::uint32_t nb_source_symbols,
                                                                    std::span<const std::uint8_t> bytes);

    std::optional<BlockShard> read();
    // The shard `read` gives next, if any.
    const FecShard* peek() const { return read_index_ < shards_.size() ? shards_[read_index_].get() : nullptr; }
    bool is_empty() const { return read_index_ >= shards_.size(); }
    std::uint64_t nb_source_symbols() const { return nb_source_symbols_; }
    std::uint32_t sbn() const { return sbn_; }

private:
    FecShards shards_;
    std::uint64_t nb_source_symbols_ = 0;
    std::uint32_t sbn_ = 0;
    std::size_t read_index_ = 0;
};

}  // namespace flute::sender
