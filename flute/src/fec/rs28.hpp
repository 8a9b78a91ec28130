// Reed-Solomon erasure code over GF(2^8) of RFC 5510 (FEC encoding IDs 5 and 129).
//
// The field is GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1 (0x11D), alpha = 2. The systematic
// generator matrix G = V * V_top^-1 is built from the Vandermonde matrix whose row for ESI e
// evaluates at x_0 = 0 and x_e = alpha^(e-1) for e >= 1; this is the construction of the classic
// Vandermonde erasure code RFC 5510 was written to be compatible with, and the one deployed RFC
// 5510 senders use (a literal reading of RFC 5510 section 8.2, points alpha^e, is a different
// code that does not reproduce their repair symbols). Its 256 distinct points allow up to 256
// encoding symbols. Row e of G is computed in closed form (Lagrange basis), and so are the rows
// that rebuild lost symbols: no matrix is inverted, to encode or to decode. The byte work runs on
// ISA-L's GF(2^8) kernels (ec_init_tables / ec_encode_data).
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

// The decoding rows: row r holds the k coefficients that rebuild source symbol missing[r] from
// the k received symbols listed in `esis` (in that order), m * k bytes row after row. They are
// the Lagrange basis of the received points evaluated at the missing ones, computed in closed
// form: no matrix is inverted. Empty when the inputs are inconsistent (an ESI repeated or out of
// range, a missing ESI that was received or is not a source ESI, esis.size() != k).
std::vector<uint8_t> decoding_rows(uint32_t k, std::span<const uint32_t> esis, std::span<const uint32_t> missing);

// Rebuilds source symbols from any k received symbols. `esis` (k distinct values below
// kMaxSymbols) and `symbols` describe the received ones; `missing` lists the source ESIs absent
// from `esis`, to rebuild into `out` (same order). One pass of ISA-L's ec_encode_data over the
// received symbols; the expanded decoding tables of the last few erasure patterns are kept per
// thread. False when the inputs are inconsistent.
bool reconstruct(uint32_t k, std::span<const uint32_t> esis, std::span<const uint8_t* const> symbols,
                 std::span<const uint32_t> missing, std::span<uint8_t* const> out, size_t len);

}  // namespace flute::rs28
