// Source block partitioning of RFC 5052 section 9.1: sender and receiver cut an object of L
// bytes into N blocks of A_large or A_small symbols of E bytes, no block above B symbols.
#pragma once

#include <cstdint>
#include <optional>

namespace flute {

struct BlockPartitioning {
    std::uint64_t a_large = 0;     // symbols in a large block
    std::uint64_t a_small = 0;     // symbols in a small block
    std::uint64_t nb_a_large = 0;  // number of large blocks (they come first)
    std::uint64_t nb_blocks = 0;   // N
    bool operator==(const BlockPartitioning&) const = default;
};

// B = maximum source block length (symbols), L = transfer length (bytes), E = encoding symbol
// length (bytes). All zero when B, E or L is 0 (B 0 logs a warning, E 0 an error).
BlockPartitioning block_partitioning(std::uint64_t b, std::uint64_t l, std::uint64_t e);

// Byte length of source block `sbn` (< N) of that partitioning. Never wraps: inconsistent
// arguments give 0 rather than a huge length.
std::uint64_t block_length(std::uint64_t a_large, std::uint64_t a_small, std::uint64_t nb_a_large, std::uint64_t l,
                           std::uint64_t e, std::uint32_t sbn);
inline std::uint64_t block_length(const BlockPartitioning& p, std::uint64_t l, std::uint64_t e, std::uint32_t sbn) {
    return block_length(p.a_large, p.a_small, p.nb_a_large, l, e, sbn);
}

// Transfer length once each source block carries `overhead` extra bytes (the block count may
// grow with the overhead, so it is searched). Nothing when B or E is 0 or when overhead >= B×E
// (the search would never end), or on 64-bit overflow.
std::optional<std::uint64_t> transfer_length_encrypted(std::uint64_t l, std::uint64_t b, std::uint64_t e,
                                                       std::uint64_t overhead);

}  // namespace flute
