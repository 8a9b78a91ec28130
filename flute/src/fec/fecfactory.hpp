// FEC decoders and encoders chosen by an object's transmission information, and the cut of an
// object into source blocks that goes with each scheme.
#pragma once

#include <memory>

#include "flute/src/common/oti.hpp"
#include "flute/src/fec/fec.hpp"

namespace flute {

// Source blocks of an object. Raptor and RaptorQ senders cut the Kt = ceil(F/T) symbols into
// exactly Z blocks with Partition[Kt, Z] (RFC 5053 5.3.1.2, RFC 6330 4.4.1.2), which is not
// always what RFC 5052's algorithm gives from B = ceil(Kt/Z) (Kt = 9, Z = 4: blocks of 3, 2, 2,
// 2 against 3, 3, 3); every other scheme uses RFC 5052 section 9.1.
struct SourceBlocks {
    uint64_t nb_blocks = 0;
    uint64_t large_symbols = 0;  // symbols of the first nb_large blocks
    uint64_t small_symbols = 0;  // symbols of the others
    uint64_t nb_large = 0;
    uint64_t transfer_length = 0;
    uint64_t symbol_length = 0;

    uint64_t nb_source_symbols(uint64_t sbn) const;  // 0 beyond the last block
    uint64_t block_offset(uint64_t sbn) const;
    // Bytes of the object in block sbn (the last block may end before its last symbol does).
    uint64_t block_length(uint64_t sbn) const;
};

// Fails for a symbol length of 0, a Raptor or RaptorQ object without its scheme record or with
// Z = 0; a maximum source block length of 0 for the others gives no blocks.
common::Result<SourceBlocks> source_blocks(const Oti& oti, uint64_t transfer_length);

// The decoder of source block `sbn` with K source symbols and `block_length` bytes. Fails with
// "Raptor Scheme not found" / "RaptorQ Scheme not found" without the scheme's record, with "Fail
// to create RS codec" for an impossible Reed-Solomon block, and when a block is outside its
// codec's limits. Reed-Solomon over GF(2^m) (ID 2) has no decoder: the result is a null pointer.
common::Result<std::unique_ptr<FecDecoder>> make_fec_decoder(const Oti& oti, uint32_t sbn, uint32_t nb_source_symbols,
                                                             uint64_t block_length);

// The encoder for blocks of K source symbols (sending side). ID 2 has none (an error).
common::Result<std::unique_ptr<FecEncoder>> make_fec_encoder(const Oti& oti, uint32_t nb_source_symbols);

// No-code "encoder": the block cut into symbols of the OTI's length (sending side).
class NoCodeEncoder final : public FecEncoder {
public:
    explicit NoCodeEncoder(uint16_t encoding_symbol_length) : T_(encoding_symbol_length) {}
    common::Result<FecShards> encode(std::span<const uint8_t> block) override;

private:
    uint16_t T_;
};

}  // namespace flute
