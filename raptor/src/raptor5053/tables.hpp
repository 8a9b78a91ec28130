// Constant tables of the Raptor code (RFC 5053): systematic indices J(K), the random number
// generator's tables V0 and V1, and the degree distribution of encoding symbols.
#pragma once

#include <array>
#include <cstdint>

namespace raptor::tables {

// Largest number of source symbols per block (Kmax of RFC 5053).
inline constexpr uint32_t kMaxK = 8192;

extern const std::array<uint16_t, kMaxK + 1> kSystematicIndex;
extern const std::array<uint32_t, 256> kV0;
extern const std::array<uint32_t, 256> kV1;

// Degree distribution (RFC 5053 section 5.4.4.2, Table 1): Deg[v] = kDegree[j] for the j with
// kDegreeF[j-1] <= v < kDegreeF[j].
inline constexpr std::array<uint32_t, 8> kDegreeF = {0, 10241, 491582, 712794, 831695, 948446, 1032189, 1048576};
inline constexpr std::array<uint32_t, 8> kDegree = {0, 1, 2, 3, 4, 10, 11, 40};

}  // namespace raptor::tables
