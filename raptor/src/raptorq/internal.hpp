// Internals shared by the RaptorQ sources: generators and the intermediate-symbol solver.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "raptor/src/raptorq.hpp"

namespace raptor::raptorq {

// Rand[y, i, m] and Deg[v] of RFC 6330 5.3.5.1 / 5.3.5.2.
uint32_t rand(uint32_t y, uint32_t i, uint32_t m);
uint32_t deg(uint32_t v, uint32_t W);
// Appends the intermediate-symbol indices of an ISI to out.
void tuple_indices(const BlockParams& p, uint32_t isi, std::vector<uint32_t>& out);

// One received (or padding) encoding symbol: its ISI and T bytes, nullptr for a zero symbol.
struct SolverRow {
    uint32_t isi = 0;
    const uint8_t* data = nullptr;
};

struct SolverStats {
    uint32_t inactive = 0;  // columns solved densely (permanent + inactivated)
    size_t ops = 0;         // symbol operations
    size_t ops_at[7] = {};  // operations recorded at the end of each step
    uint32_t slots = 0;     // symbol buffers used
    // Time of each step: rows built, peeling, forward pass, unused rows, HDPC rows and dense
    // solve, back substitution (these record the symbol work), then the symbol work itself.
    double seconds[7] = {};
};

// An encoding symbol wanted from the solution: its ISI and where its T bytes go.
struct SolverOutput {
    uint32_t isi = 0;
    uint8_t* out = nullptr;
};

// Solves A*C = D for the L intermediate symbols into C (L*T bytes, contents ignored). False
// when the rows do not determine C (rank below L) or the dense part would exceed the solver's
// memory bound; C is then left unspecified. With `outputs`, those encoding symbols are written
// and only the columns they need are computed (C is then scratch space).
bool solve(const BlockParams& p, uint32_t T, std::span<const SolverRow> rows, uint8_t* C,
           SolverStats* stats = nullptr, std::span<const SolverOutput> outputs = {});

// The encoding symbol of an ISI from the intermediate symbols C.
void encode_symbol(const BlockParams& p, uint32_t T, const uint8_t* C, uint32_t isi, uint8_t* out,
                   std::vector<uint32_t>& scratch);

}  // namespace raptor::raptorq
