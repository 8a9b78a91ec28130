// Building blocks of the Raptor code (RFC 5053): parameter derivation, the triple generator and
// LT indices, XOR of symbols, and the Partition function that cuts a block into source symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "raptor/src/raptor5053/tables.hpp"

namespace raptor {

// Parameters of a block of K source symbols (RFC 5053 section 5.4.2.3).
struct Params {
    uint32_t K = 0;
    uint32_t S = 0;        // LDPC symbols
    uint32_t H = 0;        // half symbols
    uint32_t H_prime = 0;  // ceil(H / 2)
    uint32_t L = 0;        // K + S + H intermediate symbols
    uint32_t L_prime = 0;  // smallest prime >= L
};

bool is_prime(uint32_t n);

// Derives S, H, H', L and L' from K. Absent for K = 0 and K above kMaxK (no systematic index).
std::optional<Params> intermediate_symbols(uint32_t K);

// The first n values of the Gray sequence g(b) = b ^ (b >> 1), b = 0, 1, ..., with exactly w bits
// set.
std::vector<uint32_t> gray_sequence(size_t n, uint32_t w);

// The intermediate-symbol indices combined by the encoding symbol with ESI X, sorted ascending
// (triple generator of section 5.4.4.4 followed by the LT walk of section 5.4.4.3). `p` must
// come from intermediate_symbols.
void find_lt_indices(const Params& p, uint32_t X, std::vector<uint32_t>& out);
// The same in generation order (not sorted), for the solver, to which order does not matter.
void lt_walk(const Params& p, uint32_t X, std::vector<uint32_t>& out);
std::vector<uint32_t> find_lt_indices(const Params& p, uint32_t X);

// dst[i] ^= src[i] for i < n.
void xor_bytes(uint8_t* dst, const uint8_t* src, size_t n);
// target ^= source, zero-extending the shorter one first: the result is as long as the longer.
void xor_symbol(std::vector<uint8_t>& target, std::span<const uint8_t> source);

// Partition[I, J] of RFC 5053 section 5.3.1.2: I bytes cut into nb_long parts of size_long bytes
// followed by nb_small parts of size_small bytes. A size whose count is 0 is stored as 0.
struct Partition {
    uint64_t nb_long = 0;
    uint64_t size_long = 0;
    uint64_t nb_small = 0;
    uint64_t size_small = 0;

    // J must not be 0 (gives the empty partition).
    static Partition make(uint64_t I, uint64_t J);

    // Length of part `index` (0 beyond the last part).
    uint64_t part_size(uint64_t index) const;
    // Consecutive slices of the block with ESI 0, 1, ...; stops early at the block's end.
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> create_source_block(std::span<const uint8_t> block) const;
    // Joins the first part_size(i) bytes of each symbol i in order. Absent when a symbol is
    // shorter than its part or the count differs from the partition's.
    std::optional<std::vector<uint8_t>> decode_source_block(const std::vector<std::vector<uint8_t>>& symbols) const;
};

}  // namespace raptor
