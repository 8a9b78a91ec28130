// Reed-Solomon over GF(2^8) (FEC encoding IDs 5 and 129, RFC 5510): decoder and encoder of one
// source block of K source and P parity symbols of T bytes.
#pragma once

#include <memory>

#include "flute/src/fec/fec.hpp"

namespace flute {

class RSGalois8Codec final : public FecDecoder, public FecEncoder {
public:
    // Fails with "Fail to create RS codec" unless 1 <= K, 1 <= P, K + P <= 256 and T >= 1.
    static common::Result<std::unique_ptr<RSGalois8Codec>> create(uint32_t nb_source_symbols, uint32_t nb_parity_symbols,
                                                                  uint32_t encoding_symbol_length);

    // Decoder. Symbols longer than T are dropped; shorter ones (a last symbol sent without its
    // padding) count as zero-padded to T.
    void push_symbol(std::span<const uint8_t> symbol, uint32_t esi) override;
    bool can_decode() override { return count_ >= K_; }
    bool decode() override;
    // The K source symbols, T bytes each (a short last symbol zero-padded).
    common::Result<std::span<const uint8_t>> source_block() const override;

    // Encoder: the block cut into K symbols of T bytes (the last zero-padded), then P parity.
    common::Result<FecShards> encode(std::span<const uint8_t> block) override;

private:
    RSGalois8Codec(uint32_t k, uint32_t p, uint32_t t) : K_(k), P_(p), T_(t), have_(k + p, 0) {}

    uint32_t K_, P_, T_;
    // Received source symbols go straight to their place in the block and repair symbols to
    // their own area, so that decoding writes only the missing symbols. Both are allocated at
    // their first symbol and left uninitialised: pages that no symbol reaches are never touched.
    std::unique_ptr<uint8_t[]> block_;
    std::unique_ptr<uint8_t[]> repair_;
    std::vector<uint8_t> have_;  // per ESI
    uint32_t source_count_ = 0;
    uint32_t count_ = 0;
    bool decoded_ = false;
    bool log_symbols_ = false;  // per-symbol lines wanted when the codec was made
};

}  // namespace flute
