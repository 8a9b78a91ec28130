// Raptor FEC (FEC encoding ID 1, RFC 5053): decoder and encoder of one source block on the codec
// in raptor/src/raptor5053.
#pragma once

#include <optional>

#include "flute/src/fec/fec.hpp"
#include "raptor/src/raptor5053/codec.hpp"

namespace flute {

class RaptorDecoder final : public FecDecoder {
public:
    // K source symbols, a block of `block_length` bytes; `sub` is the sender's sub-blocking (N,
    // Al of the transmission information), used when the symbols have the RFC 5053 layout;
    // symbols longer than `encoding_symbol_length` (when not 0) are dropped. Fails for K = 0 or
    // K above 8192, or a block longer than K symbols of 65535 bytes.
    static common::Result<std::unique_ptr<RaptorDecoder>> create(uint32_t nb_source_symbols, uint64_t block_length,
                                                                 raptor::SubBlocking sub = {},
                                                                 uint16_t encoding_symbol_length = 0);
    // Gives the block's buffer back for the next block decoded on this thread.
    ~RaptorDecoder() override;

    void push_symbol(std::span<const uint8_t> symbol, uint32_t esi) override;
    bool can_decode() override;
    bool decode() override;
    common::Result<std::span<const uint8_t>> source_block() const override;

private:
    RaptorDecoder(raptor::SourceBlockDecoder d, uint64_t len, raptor::SubBlocking sub, uint16_t t)
        : decoder_(std::move(d)), block_length_(len), sub_(sub), T_(t) {}

    std::optional<raptor::SourceBlockDecoder> decoder_;  // dropped once the block is decoded
    uint64_t block_length_;
    raptor::SubBlocking sub_;
    uint16_t T_;
    std::optional<std::vector<uint8_t>> block_;
    bool log_symbols_ = false;  // per-symbol lines wanted when the decoder was made
};

class RaptorEncoder final : public FecEncoder {
public:
    // P repair symbols for blocks of K source symbols. Our blocks are cut with Partition[B, K]
    // (symbols of ceil(B/K) and floor(B/K) bytes). With `rfc5053_symbol_length` set, blocks are
    // cut into symbols of that many bytes, the last zero-padded, interleaved from `sub`'s
    // sub-blocks, as RFC 5053 senders do (needed for N > 1).
    RaptorEncoder(uint32_t nb_parity_symbols, uint32_t nb_source_symbols,
                  std::optional<uint16_t> rfc5053_symbol_length = std::nullopt, raptor::SubBlocking sub = {})
        : P_(nb_parity_symbols), K_(nb_source_symbols), T_(rfc5053_symbol_length), sub_(sub) {}

    // Blocks of 2 or 3 symbols have no systematic Raptor code: only their source symbols are
    // made (logged at warning level).
    common::Result<FecShards> encode(std::span<const uint8_t> block) override;

private:
    uint32_t P_, K_;
    std::optional<uint16_t> T_;
    raptor::SubBlocking sub_;
};

}  // namespace flute
