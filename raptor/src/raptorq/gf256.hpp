// Arithmetic on octets and on symbols (octet vectors) in GF(256) with the RFC 6330 field
// (polynomial x^8 + x^4 + x^3 + x^2 + 1, the field ISA-L also uses). Symbol kernels go to ISA-L's
// vector code for lengths it accepts and to scalar loops otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raptor/src/raptorq/tables.hpp"

namespace raptor::raptorq::gf {

inline uint8_t mul(uint8_t a, uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return tables::OCT_EXP[tables::OCT_LOG[a] + tables::OCT_LOG[b]];
}
// a / b for b != 0.
inline uint8_t div(uint8_t a, uint8_t b) {
    if (a == 0) return 0;
    return tables::OCT_EXP[tables::OCT_LOG[a] - tables::OCT_LOG[b] + 255];
}
inline uint8_t inv(uint8_t a) { return div(1, a); }
// alpha^e, alpha = 2.
inline uint8_t alpha_pow(uint32_t e) { return tables::OCT_EXP[e % 255]; }

// dst ^= src
void add(uint8_t* dst, const uint8_t* src, size_t len);
// dst = (acc ? dst : 0) ^ src[0] ^ ... ^ src[n-1] in one pass (sources must not overlap dst
// unless equal to it).
void xor_sum(uint8_t* dst, const uint8_t* const* src, size_t n, bool acc, size_t len);
// dst ^= c * src
void mul_add(uint8_t* dst, const uint8_t* src, uint8_t c, size_t len);
// dst ^= coef[0] * src[0] + ... + coef[n-1] * src[n-1], in one pass over the sources
void dot_add(uint8_t* dst, const uint8_t* const* src, const uint8_t* coef, size_t n, size_t len);
// g = alpha * g ^ src, then h1 ^= g and h2 ^= g, in one pass (src, h1, h2 may be null)
void hdpc_step(uint8_t* g, const uint8_t* src, uint8_t* h1, uint8_t* h2, size_t len);
// dst = c * dst
void scale(uint8_t* dst, uint8_t c, size_t len);

}  // namespace raptor::raptorq::gf
