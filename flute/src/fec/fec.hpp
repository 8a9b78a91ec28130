// FEC decoder and encoder contracts of one source block, and the encoding symbols (shards) the
// encoders produce. The block decoder creates one FecDecoder per source block, pushes every
// received symbol, asks can_decode() after each push, decodes once and reads the block back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/src/result.hpp"

namespace flute {

// One encoding symbol made by an encoder.
class FecShard {
public:
    virtual ~FecShard() = default;
    virtual std::string debug() const = 0;
    virtual std::span<const uint8_t> data() const = 0;
    virtual uint32_t esi() const = 0;
};

class DataFecShard final : public FecShard {
public:
    DataFecShard(std::span<const uint8_t> bytes, uint32_t index) : shard(bytes.begin(), bytes.end()), index(index) {}
    DataFecShard(std::vector<uint8_t>&& bytes, uint32_t index) : shard(std::move(bytes)), index(index) {}
    std::string debug() const override;  // DataFecShard { shard: [..], index: N }
    std::span<const uint8_t> data() const override { return shard; }
    uint32_t esi() const override { return index; }

    std::vector<uint8_t> shard;
    uint32_t index = 0;
};

// One RaptorQ encoding packet: payload ID (source block number, ESI) and the symbol.
struct RaptorQEncodingPacket {
    uint8_t sbn = 0;
    uint32_t esi = 0;
    std::vector<uint8_t> data;
};

class RaptorFecShard final : public FecShard {
public:
    explicit RaptorFecShard(RaptorQEncodingPacket p) : pkt(std::move(p)) {}
    std::string debug() const override;  // RaptorFecShard { pkt: .. }
    std::span<const uint8_t> data() const override { return pkt.data; }
    uint32_t esi() const override { return pkt.esi; }

    RaptorQEncodingPacket pkt;
};

using FecShards = std::vector<std::unique_ptr<FecShard>>;

class FecDecoder {
public:
    virtual ~FecDecoder() = default;
    // Takes a copy of one received symbol.
    virtual void push_symbol(std::span<const uint8_t> symbol, uint32_t esi) = 0;
    // Enough symbols to try decoding.
    virtual bool can_decode() = 0;
    // Whether the block is decoded now (true again on later calls once decoded).
    virtual bool decode() = 0;
    // The decoded block, lent out; the library error "Block not decoded" (RaptorQ: "Source
    // block not decoded") before.
    virtual common::Result<std::span<const uint8_t>> source_block() const = 0;
    std::string debug() const { return "FecDecoder {  }"; }
};

class FecEncoder {
public:
    virtual ~FecEncoder() = default;
    // Source symbols first, then repair symbols, in ESI order.
    virtual common::Result<FecShards> encode(std::span<const uint8_t> block) = 0;
    std::string debug() const { return "FecEncoder {  }"; }
};

}  // namespace flute
