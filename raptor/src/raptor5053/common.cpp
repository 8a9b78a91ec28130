/*
 * Derives the sizes of a Raptor code (RFC 5053) from K, picks the intermediate symbols that make
 * up each encoding symbol, and XORs and partitions the data. The parameters from
 * intermediate_symbols feed lt_walk, which mixes them with the constant tables to turn a symbol
 * number into indices. It all has to be deterministic, since sender and receiver derive the same
 * indices independently.
 */
#include "raptor/src/raptor5053/common.hpp"

#include <algorithm>
#include <cstring>

namespace raptor {

bool is_prime(uint32_t n) {
    if (n < 2) return false;
    if (n % 2 == 0) return n == 2;
    // The 64-bit divisor keeps d * d from overflowing for n near 2^32.
    for (uint64_t d = 3; d * d <= n; d += 2) {
        if (n % d == 0) return false;
    }
    return true;
}

namespace {

uint32_t next_prime(uint32_t n) {
    while (!is_prime(n)) ++n;
    return n;
}

uint64_t binomial(uint32_t n, uint32_t k) {
    if (k > n) return 0;
    uint64_t r = 1;
    // After step i, r is the binomial of n - k + i over i, so the division leaves no remainder:
    // for 5 over 3 it goes 3, 6, 10.
    for (uint32_t i = 1; i <= k; ++i) r = r * (n - k + i) / i;  // exact at every step
    return r;
}

uint32_t rand_rfc(uint32_t y, uint32_t i, uint32_t m) {
    return (tables::kV0[(y + i) % 256] ^ tables::kV1[((y / 256) + i) % 256]) % m;
}

uint32_t degree(uint32_t v) {
    for (size_t j = 1; j < tables::kDegreeF.size(); ++j) {
        if (v < tables::kDegreeF[j]) return tables::kDegree[j];
    }
    return tables::kDegree.back();
}

}  // namespace

// For K = 10, X stops at 5 (5 * 4 = 20), S is the first prime from 1 + 5, so 7, and H is 6, as 6
// over 3 gives 20 >= 17 while 5 over 3 gives 10. L is then 23, already prime, so L' is 23 too.
std::optional<Params> intermediate_symbols(uint32_t K) {
    if (K == 0 || K > tables::kMaxK) return std::nullopt;
    Params p;
    p.K = K;
    uint32_t X = 1;
    while (uint64_t(X) * (X - 1) < 2ull * K) ++X;
    p.S = next_prime((K + 99) / 100 + X);
    uint32_t H = 1;
    while (binomial(H, (H + 1) / 2) < uint64_t(K) + p.S) ++H;
    p.H = H;
    p.H_prime = (H + 1) / 2;
    p.L = K + p.S + H;
    p.L_prime = next_prime(p.L);
    return p;
}

// Lists the first n Gray codes with w set bits, in Gray order: w = 2 starts 3, 6, 5. The result is
// shorter than n when 32 bits hold too few such codes.
std::vector<uint32_t> gray_sequence(size_t n, uint32_t w) {
    std::vector<uint32_t> out;
    out.reserve(n);
    for (uint64_t b = 0; out.size() < n && b < (1ull << 32); ++b) {
        uint32_t g = uint32_t(b ^ (b >> 1));
        if (uint32_t(__builtin_popcount(g)) == w) out.push_back(g);
    }
    return out;
}

void find_lt_indices(const Params& p, uint32_t X, std::vector<uint32_t>& out) {
    lt_walk(p, X, out);
    std::sort(out.begin(), out.end());
}

// Gives the indices in walk order, replacing what out held. L' is prime and a is in 1..L' - 1, so
// the walk meets every residue before repeating and the indices are distinct. Those from L up are
// skipped: with L = 24, L' = 29 and a = 6, b = 20 goes to 26, then to 3.
void lt_walk(const Params& p, uint32_t X, std::vector<uint32_t>& out) {
    out.clear();
    constexpr uint64_t Q = 65521;
    const uint64_t J = tables::kSystematicIndex[p.K];
    const uint64_t A = (53591 + J * 997) % Q;
    const uint64_t B = 10267 * (J + 1) % Q;
    const uint32_t Y = uint32_t((B + uint64_t(X) * A) % Q);
    const uint32_t v = rand_rfc(Y, 0, 1u << 20);
    const uint32_t d = degree(v);
    const uint32_t a = 1 + rand_rfc(Y, 1, p.L_prime - 1);
    // b and a are below L', so (b + a) mod L' is one conditional subtraction.
    const auto step = [&](uint32_t x) { return x + a >= p.L_prime ? x + a - p.L_prime : x + a; };
    uint32_t b = rand_rfc(Y, 2, p.L_prime);
    while (b >= p.L) b = step(b);
    out.push_back(b);
    // Only L distinct indices exist, so a larger degree would bring repeats.
    const uint32_t count = std::min(d, p.L);
    while (out.size() < count) {
        b = step(b);
        while (b >= p.L) b = step(b);
        out.push_back(b);
    }
}

std::vector<uint32_t> find_lt_indices(const Params& p, uint32_t X) {
    std::vector<uint32_t> out;
    find_lt_indices(p, X, out);
    return out;
}

// The ranges must not overlap, but need no alignment, because memcpy moves each 32-byte step
// through locals.
void xor_bytes(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t a[4], b[4];
        std::memcpy(a, dst + i, 32);
        std::memcpy(b, src + i, 32);
        for (int k = 0; k < 4; ++k) a[k] ^= b[k];
        std::memcpy(dst + i, a, 32);
    }
    for (; i < n; ++i) dst[i] ^= src[i];
}

void xor_symbol(std::vector<uint8_t>& target, std::span<const uint8_t> source) {
    // Growing with zeros treats a shorter target as zero-padded; a longer one keeps its tail.
    if (target.size() < source.size()) target.resize(source.size(), 0);
    xor_bytes(target.data(), source.data(), source.size());
}

// The longer parts come first: 10 bytes in 4 parts give two of 3 and two of 2.
Partition Partition::make(uint64_t I, uint64_t J) {
    Partition p;
    if (J == 0) return p;
    const uint64_t is = I / J;
    p.nb_long = I - is * J;
    p.nb_small = J - p.nb_long;
    p.size_long = p.nb_long ? (I + J - 1) / J : 0;
    p.size_small = p.nb_small ? is : 0;
    return p;
}

uint64_t Partition::part_size(uint64_t index) const {
    if (index < nb_long) return size_long;
    if (index < nb_long + nb_small) return size_small;
    return 0;
}

std::vector<std::pair<std::vector<uint8_t>, uint32_t>> Partition::create_source_block(
    std::span<const uint8_t> block) const {
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> out;
    uint64_t pos = 0;
    const uint64_t total = nb_long + nb_small;
    // Stopping at the end of the block avoids empty symbols: 3 bytes in 5 parts make 3 symbols.
    for (uint64_t i = 0; i < total && pos < block.size(); ++i) {
        const uint64_t n = std::min<uint64_t>(part_size(i), block.size() - pos);
        out.emplace_back(std::vector<uint8_t>(block.begin() + pos, block.begin() + pos + n), uint32_t(i));
        pos += n;
    }
    return out;
}

std::optional<std::vector<uint8_t>> Partition::decode_source_block(
    const std::vector<std::vector<uint8_t>>& symbols) const {
    if (symbols.size() != nb_long + nb_small) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(nb_long * size_long + nb_small * size_small);
    for (size_t i = 0; i < symbols.size(); ++i) {
        const uint64_t n = part_size(i);
        // A symbol may be longer than its part, and the excess is dropped; a shorter one fails the
        // whole join.
        if (symbols[i].size() < n) return std::nullopt;
        out.insert(out.end(), symbols[i].begin(), symbols[i].begin() + n);
    }
    return out;
}

}  // namespace raptor
