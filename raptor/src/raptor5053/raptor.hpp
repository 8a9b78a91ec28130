// The constraint system of one Raptor source block (RFC 5053) and its solver.
//
// The L intermediate symbols are defined by S LDPC constraints, H half-symbol constraints and one
// LT constraint per received encoding symbol. The solver works in two stages so that the cost of
// a failed attempt is bit operations only:
//   - plan (symbolic): a peeling pass picks, row by row, the sparse constraint with the fewest
//     unknowns still open and "inactivates" all but one of them; the inactivated unknowns are
//     then solved by dense GF(2) Gaussian elimination on bit rows (the half-symbol rows join
//     there). The plan records the pivots and, per dense row kept, the rows it is reduced by.
//   - solve (data): the plan is replayed on the symbols, each symbol computed as one sum of
//     several others in a single pass (vector XOR), touching every sparse entry twice and the
//     dense part once.
// A block is decodable exactly when the received symbols determine all L intermediate symbols
// (the matrix has full rank); otherwise fully_specified() answers false and nothing is returned.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "raptor/src/raptor5053/common.hpp"

namespace raptor {

class Raptor {
public:
    // Longest symbol taken (the symbol size T of the transmission information is 16 bits).
    static constexpr size_t kMaxSymbolLength = 65535;

    // Absent for K = 0 or K above kMaxK.
    static std::optional<Raptor> create(uint32_t K);

    const Params& params() const { return p_; }
    uint32_t nb_symbols() const { return uint32_t(symbols_.size()); }
    // Longest symbol received so far (the working width of the solver).
    size_t width() const { return width_; }

    // Adds one encoding symbol (source symbols are ESI 0 .. K-1). A second copy of an ESI, a
    // symbol over kMaxSymbolLength bytes and symbols beyond the cap (2K + 64, far more than any
    // decodable set needs) are dropped; the answer says whether the symbol was taken.
    bool add_encoding_symbol(std::span<const uint8_t> data, uint32_t esi);

    // Whether all K source symbols (ESI 0 .. K-1) arrived.
    bool has_all_source() const { return source_count_ == p_.K; }

    // Whether the symbols received determine all L intermediate symbols. Runs the symbolic stage
    // when symbols came since the last call; after repeated failures (a set that stays rank
    // deficient, or symbols that belong to another block) it waits for a growing number of new
    // symbols before trying again, so a broken stream costs a bounded number of attempts.
    bool fully_specified();

    // Solves the intermediate symbols (all L of them, `width()` bytes each). False when the
    // system is not fully specified.
    bool solve();
    bool solved() const { return solved_; }
    // The encoding symbols of `esis` into out (`width()` bytes each, back to back), computing only
    // what they need rather than every intermediate symbol (a decoder that received most source
    // symbols needs a few). False when the system is not fully specified.
    bool recover(std::span<const uint32_t> esis, uint8_t* out);
    // Size of the dense part of the last plan: inactivated columns and dense row operations.
    size_t nb_inactive() const { return inactive_.size(); }
    size_t nb_dense_ops() const { return dense_src_.size(); }

    // After solve(): intermediate symbol i (width() bytes).
    std::span<const uint8_t> intermediate(uint32_t i) const;
    // After solve(): the encoding symbol with ESI X, `width()` bytes.
    std::vector<uint8_t> lt_encode(uint32_t X) const;
    // The same into out (`width()` bytes).
    void lt_encode(uint32_t X, uint8_t* out) const;
    // Gives the intermediate symbols' buffer back to this thread's spare, for the next block
    // solved here; intermediate() and lt_encode() are unavailable afterwards.
    void release();
    // The received source symbol for an ESI below K, if any.
    const std::span<const uint8_t>* received(uint32_t esi) const;

    // Lengths and ESIs of the received symbols, in arrival order.
    struct Symbol {
        uint32_t esi;
        std::span<const uint8_t> data;  // in the decoder's own storage
    };
    const std::vector<Symbol>& symbols() const { return symbols_; }

private:
    explicit Raptor(const Params& p);
    bool plan();
    bool extend();
    void add_col(uint64_t* row, uint32_t c) const;
    void insert_dense(uint64_t* v, uint32_t row);
    void finish_dense();
    // The data stage: pivots (as D', the inactive columns taken as zero), the dense rows into
    // the inactive columns' slots, then, when `all`, the pivots' final values.
    void run_data(bool all);
    // Column list of a sparse row (0..S-1 LDPC, S + i the LT row of received symbol i).
    std::span<const uint32_t> sparse_row(uint32_t sr) const {
        return std::span<const uint32_t>(sparse_cols_).subspan(sparse_start_[sr], sparse_start_[sr + 1] - sparse_start_[sr]);
    }
    // The same by constraint row (LDPC or LT).
    std::span<const uint32_t> sparse_cols(uint32_t row) const { return sparse_row(row < p_.S ? row : row - p_.H); }

    // Received bytes, stored back to back in chunks that never move; chunks go back to a
    // per-thread pool when the decoder ends, so that a stream of blocks does not fault in fresh
    // pages for every one.
    class Store {
    public:
        Store() = default;
        Store(Store&&) noexcept = default;
        Store& operator=(Store&& o) noexcept;
        ~Store();
        std::span<const uint8_t> add(std::span<const uint8_t> data);

    private:
        std::vector<std::unique_ptr<uint8_t[]>> chunks_;
        size_t used_ = 0;  // bytes used in the last chunk
    };

    Params p_;
    std::vector<uint32_t> gray_;               // m[j, H'] for j < K + S
    std::vector<Symbol> symbols_;
    Store store_;
    // Column lists of the sparse rows: the S LDPC rows, then one LT row per received symbol.
    std::vector<uint32_t> sparse_start_, sparse_cols_;
    std::vector<uint32_t> source_slot_;            // per source ESI: index in symbols_, or none
    std::unordered_set<uint32_t> repair_seen_;
    size_t width_ = 0;
    uint32_t source_count_ = 0;

    // Symbolic plan. Rows: 0..S-1 LDPC, S..S+H-1 half, S+H+i received symbol i.
    bool planned_ = false;       // the plan matches the symbols received
    bool plan_ok_ = false;       // and the system has full rank
    uint32_t failures_ = 0;      // failed plans in a row
    size_t next_attempt_ = 0;    // symbol count for the next plan after a failure
    struct Pivot {
        uint32_t row;
        uint32_t col;
    };
    std::vector<Pivot> pivots_;              // peeling order
    std::vector<uint32_t> remaining_;        // rows left for the dense stage
    std::vector<uint32_t> inactive_;         // inactive columns
    // Dense stage, as the data stage replays it: rows kept (the basis), in the order they were
    // taken, each reduced by earlier basis rows (forward), then, in decreasing pivot order, by
    // the basis rows of its later columns (backward). Sources index basis_.
    struct DenseRow {
        uint32_t row;               // constraint row
        uint32_t col;               // index in inactive_ of the column it solves
        uint32_t fwd, fwd_end;      // dense_src_[fwd .. fwd_end): forward sources
        uint32_t back, back_end;    // dense_src_[back .. back_end): backward sources
    };
    std::vector<DenseRow> basis_;
    std::vector<uint32_t> back_order_;       // basis_ indices by decreasing pivot column
    std::vector<uint32_t> dense_src_;
    // Kept while a plan lacks only rank (extendable_), for the symbols that come next: the
    // pivots in terms of the inactive columns and the dense rows kept, as bit rows.
    bool extendable_ = false;
    uint32_t planned_n_ = 0;                 // symbols the plan covers
    size_t wd_ = 0;                          // 64-bit words per bit row
    std::vector<uint32_t> inactive_index_, pivot_index_, basis_of_;
    std::vector<uint64_t> ip_, brow_;
    std::vector<uint8_t> col_state_;         // 0 open, 1 pivot, 2 inactive
    bool solved_ = false;
    size_t stride_ = 0;
    std::vector<uint8_t> c_;  // L intermediate symbols, stride_ apart
};

}  // namespace raptor
