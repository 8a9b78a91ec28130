// RFC 6330 constant tables (see tables.cpp).
#pragma once

#include <cstdint>

namespace raptor::raptorq::tables {

struct SystematicEntry {
    uint32_t K_prime, J, S, H, W;
};

extern const uint32_t V0[256];
extern const uint32_t V1[256];
extern const uint32_t V2[256];
extern const uint32_t V3[256];
extern const uint32_t kDegreeF[31];          // f[d], d = 0..30
extern const SystematicEntry kSystematic[477];
extern const uint8_t OCT_EXP[510];
extern const uint8_t OCT_LOG[256];            // OCT_LOG[0] unused (0)

}  // namespace raptor::raptorq::tables
