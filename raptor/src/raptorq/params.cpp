// Parameter derivation and the generators of RFC 6330 5.3.3.3 and 5.3.5.
#include <algorithm>

#include "raptor/src/raptorq.hpp"
#include "raptor/src/raptorq/internal.hpp"
#include "raptor/src/raptorq/tables.hpp"

namespace raptor::raptorq {
namespace {

// Derives the sizes of a block's code from its symbol count K and turns a symbol number into the
// list of intermediate symbols summed to form it. for_k rounds K up to a tabulated size and fixes
// the index ranges, tuple draws six values within those ranges through rand and deg, and
// tuple_indices walks them into column numbers. The results depend on the arguments and constant
// tables alone, so encoder and decoder reach the same lists.
bool is_prime(uint32_t n) {
    if (n < 2) return false;
    for (uint32_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

}  // namespace

uint32_t rand(uint32_t y, uint32_t i, uint32_t m) {
    const uint32_t x0 = (y + i) & 0xFF;
    const uint32_t x1 = ((y >> 8) + i) & 0xFF;
    const uint32_t x2 = ((y >> 16) + i) & 0xFF;
    const uint32_t x3 = ((y >> 24) + i) & 0xFF;
    return (tables::V0[x0] ^ tables::V1[x1] ^ tables::V2[x2] ^ tables::V3[x3]) % m;
}

uint32_t deg(uint32_t v, uint32_t W) {
    uint32_t d = 1;
    while (d < 30 && !(v < tables::kDegreeF[d])) ++d;
    // The cap keeps the degree below W, so the walk in tuple_indices cannot come back to a column
    // it has already listed.
    return std::min(d, W - 2);
}

Result<BlockParams> BlockParams::for_k(uint32_t K) {
    if (K == 0 || K > kMaxSourceSymbols)
        return IoError(common::IoErrorKind::InvalidInput,
                       "RaptorQ source block of " + std::to_string(K) + " symbols (1 to 56403 allowed)");
    const auto* first = std::begin(tables::kSystematic);
    const auto* last = std::end(tables::kSystematic);
    const auto* e = std::lower_bound(first, last, K, [](const tables::SystematicEntry& s, uint32_t k) {
        return s.K_prime < k;
    });
    BlockParams p;
    p.K = K;
    p.K_prime = e->K_prime;
    p.J = e->J;
    p.S = e->S;
    p.H = e->H;
    p.W = e->W;
    p.L = p.K_prime + p.S + p.H;
    p.P = p.L - p.W;
    // P1 becomes the smallest prime not below P, so a step from 1 to P1 - 1 visits every residue;
    // P = 10 gives P1 = 11.
    p.P1 = p.P;
    while (!is_prime(p.P1)) ++p.P1;
    p.U = p.P - p.H;
    p.B = p.W - p.S;
    return p;
}

Tuple tuple(const BlockParams& p, uint32_t X) {
    uint32_t A = 53591 + p.J * 997;
    if (A % 2 == 0) A = A + 1;
    const uint32_t B = 10267 * (p.J + 1);
    const uint32_t y = B + X * A;  // mod 2^32 by unsigned wrap-around
    const uint32_t v = rand(y, 0, 1u << 20);
    Tuple t;
    t.d = deg(v, p.W);
    t.a = 1 + rand(y, 1, p.W - 1);
    t.b = rand(y, 2, p.W);
    t.d1 = t.d < 4 ? 2 + rand(X, 3, 2) : 2;
    t.a1 = 1 + rand(X, 4, p.P1 - 1);
    t.b1 = rand(X, 5, p.P1);
    return t;
}

void tuple_indices(const BlockParams& p, uint32_t isi, std::vector<uint32_t>& out) {
    // The steps are below the moduli, so a subtraction replaces the remainder.
    const Tuple t = tuple(p, isi);
    uint32_t b = t.b;
    out.push_back(b);
    for (uint32_t j = 1; j < t.d; ++j) {
        b += t.a;
        if (b >= p.W) b -= p.W;
        out.push_back(b);
    }
    auto step = [&](uint32_t x) {
        x += t.a1;
        return x >= p.P1 ? x - p.P1 : x;
    };
    // Values from P to P1 - 1 name no column and are stepped over; with P = 10 and P1 = 11 only 10
    // is skipped.
    uint32_t b1 = t.b1;
    while (b1 >= p.P) b1 = step(b1);
    out.push_back(p.W + b1);
    for (uint32_t j = 1; j < t.d1; ++j) {
        b1 = step(b1);
        while (b1 >= p.P) b1 = step(b1);
        out.push_back(p.W + b1);
    }
}

std::vector<uint32_t> tuple_indices(const BlockParams& p, uint32_t isi) {
    std::vector<uint32_t> out;
    tuple_indices(p, isi, out);
    return out;
}

}  // namespace raptor::raptorq
