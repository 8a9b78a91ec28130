// RaptorQ FEC (FEC encoding ID 6, RFC 6330): decoder and encoder of one source block on the codec
// in raptor/src/raptorq.hpp, set up from the sender's symbol size T, sub-blocks N and alignment Al.
#pragma once

#include <optional>

#include "flute/src/fec/fec.hpp"
#include "raptor/src/raptorq.hpp"

namespace flute {

// Largest block a RaptorQ decoder or encoder takes, K * T in bytes.
inline constexpr uint64_t kRaptorQMaxBlockBytes = 942574504275ull;

class RaptorQDecoder final : public FecDecoder {
public:
    // Fails for K = 0 or above 56403, K * T above kRaptorQMaxBlockBytes, Al = 0, T = 0 or not a
    // multiple of Al, N = 0 or more sub-blocks than T / Al.
    static common::Result<std::unique_ptr<RaptorQDecoder>> create(uint8_t sbn, uint32_t nb_source_symbols,
                                                                  uint16_t encoding_symbol_length,
                                                                  uint16_t sub_blocks_length, uint8_t symbol_alignment);

    // Decoding happens here, as soon as the symbols received determine the block.
    void push_symbol(std::span<const uint8_t> symbol, uint32_t esi) override;
    bool can_decode() override { return decoder_.is_decoded(); }
    bool decode() override { return decoder_.is_decoded(); }
    // K * T bytes, including the padding of a short last block.
    common::Result<std::span<const uint8_t>> source_block() const override;

private:
    RaptorQDecoder(raptor::raptorq::SourceBlockDecoder d, uint8_t sbn) : decoder_(std::move(d)), sbn_(sbn) {}
    raptor::raptorq::SourceBlockDecoder decoder_;
    uint8_t sbn_;
};

class RaptorQEncoder final : public FecEncoder {
public:
    // Same limits as the decoder.
    static common::Result<std::unique_ptr<RaptorQEncoder>> create(uint32_t nb_source_symbols, uint32_t nb_parity_symbols,
                                                                  uint16_t encoding_symbol_length,
                                                                  uint16_t sub_blocks_length, uint8_t symbol_alignment);

    // The block zero-padded to a multiple of T, encoded as source block 0: its source packets,
    // then P repair packets. A block of more than K symbols is an error.
    common::Result<FecShards> encode(std::span<const uint8_t> block) override;

private:
    RaptorQEncoder(uint32_t k, uint32_t p, uint16_t t, uint16_t n, uint8_t al) : K_(k), P_(p), T_(t), N_(n), Al_(al) {}
    uint32_t K_, P_;
    uint16_t T_, N_;
    uint8_t Al_;
};

}  // namespace flute
