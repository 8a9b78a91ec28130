// Reed-Solomon erasure code over GF(2^8) of RFC 5510 (FEC encoding IDs 5 and 129).
//
// The field is GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1 (0x11D), alpha = 2. The systematic
// generator matrix G = V * V_top^-1 is built from the Vandermonde matrix whose row for ESI e
// evaluates at x_0 = 0 and x_e = alpha^(e-1) for e >= 1; this is the construction of the classic
// Vandermonde erasure code RFC 5510 was written to be compatible with, and the one deployed RFC
// 5510 senders use (a literal reading of RFC 5510 section 8.2, points alpha^e, is a different
// code that does not reproduce their repair symbols). Its 256 distinct points allow up to 256
// encoding symbols. Row e of G is computed in closed form (Lagrange basis), so no matrix is
// inverted to encode; decoding inverts the K x K matrix of the received rows. The arithmetic runs
// on ISA-L's GF(2^8) kernels (ec_init_tables / ec_encode_data / gf_invert_matrix).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace flute::rs28 {

// Most encoding symbols per block (one per point of GF(2^8)).
inline constexpr uint32_t kMaxSymbols = 256;

// Row `esi` of the generator matrix: the k coefficients that make encoding symbol `esi` from
// the k source symbols. Needs 1 <= k <= kMaxSymbols and esi < kMaxSymbols.
std::vector<uint8_t> generator_row(uint32_t k, uint32_t esi);

// out[r] = sum over j of coeffs[r][j] * in[j], `len` bytes each; coeffs has out.size() rows of
// in.size() bytes, row after row.
void multiply(std::span<const uint8_t> coeffs, std::span<const uint8_t* const> in, std::span<uint8_t* const> out,
              size_t len);

// Computes the repair symbols ESI k .. k + parity.size() - 1 from the k source symbols.
// False for sizes outside the code's limits.
bool encode(std::span<const uint8_t* const> source, std::span<uint8_t* const> parity, size_t len);

// Rebuilds source symbols from any k received symbols. `esis` (k distinct values below
// kMaxSymbols) and `symbols` describe the received ones; `missing` lists the source ESIs absent
// from `esis`, to rebuild into `out` (same order). Only the m x m system of the missing symbols
// is inverted: the received source symbols are first taken out of the repair symbols. False when
// the inputs are inconsistent or the matrix is singular.
bool reconstruct(uint32_t k, std::span<const uint32_t> esis, std::span<const uint8_t* const> symbols,
                 std::span<const uint32_t> missing, std::span<uint8_t* const> out, size_t len);

}  // namespace flute::rs28
