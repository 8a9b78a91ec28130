// Source-block encoder and decoder of the Raptor code (RFC 5053), FEC encoding ID 1.
//
// Two symbol layouts exist for a block of B bytes and K symbols:
//   - partitioned: the block is cut with Partition[B, K] into parts of ceil(B/K) and floor(B/K)
//     bytes, never padded (what our own encoder sends);
//   - RFC 5053: K symbols of T bytes, the last one zero-padded (padding may be left out of the
//     packet), optionally interleaved from N sub-blocks of T'-byte sub-symbols.
// Both encode the same zero-extended symbols, so decoding is the same; only the final join
// differs. The decoder tells the layouts apart by the received symbols' lengths, and when the
// lengths cannot tell (only repair symbols and long source symbols arrived) by the padding
// bytes each layout implies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "raptor/src/raptor5053/raptor.hpp"

namespace raptor {

enum class Layout { Partitioned, Rfc5053 };

// Sub-blocking of the RFC 5053 layout (N sub-blocks, alignment Al); N = 1 means none. T, when
// not 0, is the sender's symbol size, needed to undo the interleaving of a one-symbol block whose
// only symbol arrived without its padding.
struct SubBlocking {
    uint32_t N = 1;
    uint32_t Al = 1;
    uint32_t T = 0;
};

class SourceBlockDecoder {
public:
    // Absent for K = 0 or K above kMaxK.
    static std::optional<SourceBlockDecoder> create(uint32_t K);

    uint32_t K() const { return raptor_.params().K; }
    // False when the symbol was dropped (duplicate ESI, over the caps).
    bool push_encoding_symbol(std::span<const uint8_t> data, uint32_t esi);
    // All source symbols present, or the symbols determine the intermediate symbols.
    bool fully_specified() { return raptor_.has_all_source() || raptor_.fully_specified(); }

    // The block of `block_length` bytes, or absent when the symbols do not determine it, or the
    // block cannot be joined from them (length beyond K symbols of the received size, bad
    // sub-blocking).
    std::optional<std::vector<uint8_t>> decode(uint64_t block_length, SubBlocking sub = {});
    // The layout the last successful decode used.
    std::optional<Layout> layout() const { return layout_; }

    const Raptor& raptor() const { return raptor_; }

private:
    explicit SourceBlockDecoder(Raptor r) : raptor_(std::move(r)) {}
    Raptor raptor_;
    std::optional<Layout> layout_;
};

// A fresh decoder fed with every symbol, then decoded.
std::optional<std::vector<uint8_t>> decode_source_block(
    const std::vector<std::pair<std::vector<uint8_t>, uint32_t>>& symbols, uint32_t K, uint64_t block_length);

class SourceBlockEncoder {
public:
    // Partitioned layout: the block cut into K parts (fewer when the block has fewer than K
    // bytes). Absent for an empty block or K outside 1..kMaxK.
    static std::optional<SourceBlockEncoder> create(std::span<const uint8_t> block, uint32_t K);
    // RFC 5053 layout: K = ceil(B / T) symbols of T bytes, the last zero-padded, interleaved from
    // `sub.N` sub-blocks. Absent when K is outside 1..kMaxK, T is 0 or not a multiple of Al.
    static std::optional<SourceBlockEncoder> create_rfc5053(std::span<const uint8_t> block, uint16_t T,
                                                            SubBlocking sub = {});

    // Number of source symbols made.
    uint32_t K() const { return raptor_.params().K; }
    // False for K = 2 and 3: RFC 5053 has no systematic index below K = 4, and these two K do not
    // give a solvable system with J(K) = 0, so such blocks can only be sent without repair.
    bool can_repair() const { return raptor_.solved(); }
    // The encoding symbol with the ESI: source symbols at their own length, repair symbols at the
    // full symbol length (empty when !can_repair()).
    std::vector<uint8_t> fountain(uint32_t esi) const;

private:
    explicit SourceBlockEncoder(Raptor r) : raptor_(std::move(r)) {}
    Raptor raptor_;
};

// The encoding symbols for ESI 0 .. K' + R - 1 (partitioned layout; only the K' source symbols
// when the block cannot be repaired) and K', the number of source symbols made. Empty list and 0 for an empty block or an invalid K.
std::pair<std::vector<std::vector<uint8_t>>, uint32_t> encode_source_block(std::span<const uint8_t> block, uint32_t K,
                                                                            uint32_t R);

}  // namespace raptor
