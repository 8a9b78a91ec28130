// Inactivation decoding of the RaptorQ constraint system A*C = D.
//
// The binary rows (LDPC rows and one LT row per received or padding symbol) are peeled first:
// repeatedly take a row with the fewest unresolved columns, make one of them its pivot and move
// the others to the inactive set. The chosen rows then form a lower-triangular system in their
// pivot columns whose only other unknowns are the inactive columns. The rows not chosen and the
// HDPC rows, with the pivot columns substituted out, give a small dense system over the inactive
// columns, solved by Gaussian elimination in GF(256). Finally each pivot column is read off its
// own original (sparse) row in pivot order.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "raptor/src/degreelists.hpp"
#include "raptor/src/raptorq/gf256.hpp"
#include "raptor/src/raptorq/internal.hpp"

namespace raptor::raptorq {
namespace {

// Bound on the dense part beyond the P permanently inactive columns: u inactive columns cost
// about u^3/20 cycles, u*u coefficient bytes and u*u/2 symbol operations. Regular sets inactivate
// a few dozen columns (about 270 at K = 56403); a set that needs far more (only a crafted ESI
// choice does) is refused rather than allowed to stall the receiver.
constexpr uint32_t kMaxInactivated = 1024;

// Outputs from which sums of inactive values are shared (see the outputs below).
constexpr size_t kGroupMinOutputs = 16;

// Sorts a column list and drops pairs (x + x = 0 in a binary row).
void normalize(std::vector<uint32_t>& v, size_t from) {
    std::sort(v.begin() + static_cast<std::ptrdiff_t>(from), v.end());
    size_t w = from;
    size_t i = from;
    while (i < v.size()) {
        size_t j = i;
        while (j < v.size() && v[j] == v[i]) ++j;
        if ((j - i) % 2 == 1) v[w++] = v[i];
        i = j;
    }
    v.resize(w);
}

// d ^= s over n words. Bit rows are a few words long (two at K = 1000): the common lengths
// unrolled, without the set-up of a general loop.
inline void xor_words(uint64_t* d, const uint64_t* s, size_t n) {
    switch (n) {
    case 2: d[0] ^= s[0]; d[1] ^= s[1]; return;
    case 3: d[0] ^= s[0]; d[1] ^= s[1]; d[2] ^= s[2]; return;
    case 4: d[0] ^= s[0]; d[1] ^= s[1]; d[2] ^= s[2]; d[3] ^= s[3]; return;
    default:
        for (size_t w = 0; w < n; ++w) d[w] ^= s[w];
    }
}

// Bit x of a bit row as octet x (0 or 1); out must hold 64 * nw bytes.
void expand_bits(const uint64_t* bits, uint32_t nw, uint8_t* out) {
    static const auto spread = [] {
        std::array<uint64_t, 256> t{};
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t i = 0; i < 8; ++i)
                if (b >> i & 1) t[b] |= uint64_t{1} << (8 * i);
        return t;
    }();
    for (uint32_t w = 0; w < nw; ++w) {
        const uint64_t v = bits[w];
        for (uint32_t k = 0; k < 8; ++k) std::memcpy(out + 64 * w + 8 * k, &spread[(v >> (8 * k)) & 0xFF], 8);
    }
}

// Octets x < u from 8 bit planes of nw words (plane b: bit b of every octet), 8 octets at a time.
void unslice(const uint64_t* planes, uint32_t nw, uint32_t u, uint8_t* out) {
    static const auto spread = [] {
        std::array<uint64_t, 256> t{};
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t i = 0; i < 8; ++i)
                if (v >> i & 1) t[v] |= uint64_t{1} << (8 * i);
        return t;
    }();
    for (uint32_t x = 0; x < u; x += 8) {
        uint64_t v = 0;
        for (uint32_t b = 0; b < 8; ++b) v |= spread[(planes[b * nw + x / 64] >> (x % 64)) & 0xFF] << b;
        std::memcpy(out + x, &v, std::min<uint32_t>(8, u - x));
    }
}

struct SparseRows {
    std::vector<uint32_t> start;  // row r's columns are cols[start[r] .. start[r+1])
    std::vector<uint32_t> cols;
    std::vector<const uint8_t*> data;
    size_t size() const { return data.size(); }
};

// The columns of an ISI's LT row. Blocks of one stream share K' and mostly the same ISIs, and the
// tuple generator costs more than the rest of a row's set-up: kept per thread for the last K', for
// ISIs below 3 K' + 64 and up to kTupleCacheCols columns in all.
constexpr size_t kTupleCacheCols = size_t{1} << 20;

void row_columns(const BlockParams& p, uint32_t isi, std::vector<uint32_t>& out) {
    struct Cache {
        uint32_t K_prime = 0;
        std::vector<uint32_t> at;   // per ISI: offset into cols, kNone when not computed
        std::vector<uint8_t> len;
        std::vector<uint32_t> cols;
    };
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    thread_local Cache cache;
    if (cache.K_prime != p.K_prime) {
        cache.K_prime = p.K_prime;
        cache.at.assign(size_t{p.K_prime} * 3 + 64, kNone);
        cache.len.assign(cache.at.size(), 0);
        cache.cols.clear();
    }
    if (isi >= cache.at.size()) {
        tuple_indices(p, isi, out);
        return;
    }
    if (cache.at[isi] == kNone) {
        const size_t from = out.size();
        tuple_indices(p, isi, out);
        const size_t n = out.size() - from;
        if (cache.cols.size() + n <= kTupleCacheCols && n < 256) {
            cache.at[isi] = static_cast<uint32_t>(cache.cols.size());
            cache.len[isi] = static_cast<uint8_t>(n);
            cache.cols.insert(cache.cols.end(), out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
        }
        return;
    }
    const uint32_t* c = &cache.cols[cache.at[isi]];
    out.insert(out.end(), c, c + cache.len[isi]);
}

SparseRows build_rows(const BlockParams& p, std::span<const SolverRow> in) {
    SparseRows rows;
    const uint32_t S = p.S, B = p.B, W = p.W, P = p.P;
    rows.start.reserve(S + in.size() + 1);
    rows.data.reserve(S + in.size());
    rows.cols.reserve(size_t{S} * 8 + in.size() * 10);
    // LDPC rows (RFC 6330 5.3.3.3), the same for every block of one K': built once per thread
    // for the last K' seen.
    struct Ldpc {
        uint32_t K_prime = 0;
        std::vector<uint32_t> start, cols;
    };
    thread_local Ldpc ldpc_rows;
    if (ldpc_rows.K_prime != p.K_prime || ldpc_rows.start.empty()) {
        std::vector<std::vector<uint32_t>> ldpc(S);
        for (uint32_t i = 0; i < B; ++i) {
            const uint32_t a = 1 + i / S;
            uint32_t b = i % S;
            ldpc[b].push_back(i);
            b = (b + a) % S;
            ldpc[b].push_back(i);
            b = (b + a) % S;
            ldpc[b].push_back(i);
        }
        for (uint32_t i = 0; i < S; ++i) {
            ldpc[i].push_back(B + i);
            ldpc[i].push_back(W + i % P);
            ldpc[i].push_back(W + (i + 1) % P);
        }
        ldpc_rows.start.clear();
        ldpc_rows.cols.clear();
        for (uint32_t i = 0; i < S; ++i) {
            ldpc_rows.start.push_back(static_cast<uint32_t>(ldpc_rows.cols.size()));
            const size_t from = ldpc_rows.cols.size();
            ldpc_rows.cols.insert(ldpc_rows.cols.end(), ldpc[i].begin(), ldpc[i].end());
            normalize(ldpc_rows.cols, from);
        }
        ldpc_rows.K_prime = p.K_prime;
    }
    rows.cols = ldpc_rows.cols;
    rows.start = ldpc_rows.start;
    rows.data.assign(S, nullptr);
    for (const SolverRow& r : in) {
        rows.start.push_back(static_cast<uint32_t>(rows.cols.size()));
        // An LT row never repeats a column: W and P1 are prime and the steps cover fewer than W
        // (resp. P1) values, and the LT and PI columns are disjoint.
        row_columns(p, r.isi, rows.cols);
        rows.data.push_back(r.data);
    }
    rows.start.push_back(static_cast<uint32_t>(rows.cols.size()));
    return rows;
}

// The two HDPC rows MT selects for each column m in 1 .. K'+S-1 (pairs at 2m, 2m+1), the same for
// every block of one K': kept per thread for the last K' seen (the generator costs three
// divisions per column).
const std::vector<uint16_t>& hdpc_pairs(const BlockParams& p) {
    struct Pairs {
        uint32_t K_prime = 0;
        std::vector<uint16_t> hh;
    };
    thread_local Pairs pairs;
    if (pairs.K_prime != p.K_prime || pairs.hh.empty()) {
        const uint32_t KS = p.K_prime + p.S, H = p.H;
        pairs.hh.assign(size_t{2} * KS, 0);
        for (uint32_t m = 1; m < KS; ++m) {
            const uint32_t h1 = rand(m, 6, H);
            pairs.hh[2 * m] = static_cast<uint16_t>(h1);
            pairs.hh[2 * m + 1] = static_cast<uint16_t>((h1 + rand(m, 7, H - 1) + 1) % H);
        }
        pairs.K_prime = p.K_prime;
    }
    return pairs.hh;
}

// Symbol operations are recorded while the matrix is eliminated and run afterwards. Sums of
// several symbols are one operation each, computed in a single pass over the destination.
// Operations name symbols by slot (see layout) or by an outside symbol (ext); both are turned
// into addresses as they are recorded, so that running needs no look-ups.
class Schedule {
public:
    enum Kind : uint8_t { XorSet, XorAcc, MulAdd, DotAdd, Scale, HdpcStep };
    struct Op {
        Kind kind;
        uint8_t coef;
        uint32_t nsrc;
        uint8_t* dst;
        uint32_t src_begin;   // into refs_
        uint32_t coef_begin;  // DotAdd: into coefs_
    };
    // A source reference: a slot number, or kExt + index of an outside symbol.
    static constexpr uint32_t kExt = 0x80000000u;
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

    // Slots below `split` live in `low`, the others in `high`; every slot has T bytes. Set before
    // anything is recorded.
    void clear(uint8_t* low, uint32_t split, uint8_t* high, uint32_t T) {
        ops_.clear();
        refs_.clear();
        coefs_.clear();
        ext_.clear();
        low_ = low;
        split_ = split;
        high_ = high;
        T_ = T;
    }
    uint32_t ext(const uint8_t* p) {
        ext_.push_back(p);
        return kExt + static_cast<uint32_t>(ext_.size() - 1);
    }
    // dst = sum of srcs (zero when empty), or dst += sum of srcs.
    void xor_set(uint32_t dst, std::span<const uint32_t> srcs) { push_xor(XorSet, dst, srcs); }
    void xor_acc(uint32_t dst, std::span<const uint32_t> srcs) {
        if (!srcs.empty()) push_xor(XorAcc, dst, srcs);
    }
    void mul_add(uint32_t dst, uint32_t src, uint8_t c) {
        if (c == 0) return;
        if (c == 1) {
            xor_acc(dst, std::span<const uint32_t>(&src, 1));
            return;
        }
        ops_.push_back({MulAdd, c, 1, at(dst), static_cast<uint32_t>(refs_.size()), 0});
        refs_.push_back(at(src));
    }
    // dst += sum of coefs[i] * slots[i] (all coefficients non-zero).
    void dot_add(uint32_t dst, std::span<const uint32_t> slots, std::span<const uint8_t> coefs) {
        if (slots.empty()) return;
        if (slots.size() == 1) {
            mul_add(dst, slots[0], coefs[0]);
            return;
        }
        ops_.push_back({DotAdd, 0, static_cast<uint32_t>(slots.size()), at(dst), static_cast<uint32_t>(refs_.size()),
                        static_cast<uint32_t>(coefs_.size())});
        for (uint32_t r : slots) refs_.push_back(at(r));
        coefs_.insert(coefs_.end(), coefs.begin(), coefs.end());
    }
    // g = alpha * g + src, then h1 += g and h2 += g (src, h1 and h2 may be kNoSlot).
    void hdpc_step(uint32_t g, uint32_t src, uint32_t h1, uint32_t h2) {
        ops_.push_back({HdpcStep, 0, 3, at(g), static_cast<uint32_t>(refs_.size()), 0});
        refs_.insert(refs_.end(), {at(src), at(h1), at(h2)});
    }
    void scale(uint32_t dst, uint8_t c) {
        if (c != 1) ops_.push_back({Scale, c, 0, at(dst), 0, 0});
    }
    size_t size() const { return ops_.size(); }

    void run() const {
        // Whole symbols up to a strip width that keeps very large symbols cache friendly.
        constexpr size_t kMaxStrip = 16384;
        const size_t T = T_, w = std::min<size_t>(T, kMaxStrip);
        std::vector<uint8_t*> moved;
        for (size_t o = 0; o < T; o += w) {
            const size_t n = std::min<size_t>(w, T - o);
            // The sources of an operation, moved to this strip.
            auto srcs = [&](const Op& op) -> uint8_t* const* {
                uint8_t* const* r = &refs_[op.src_begin];
                if (o == 0) return r;
                moved.resize(op.nsrc);
                for (uint32_t k = 0; k < op.nsrc; ++k) moved[k] = r[k] ? r[k] + o : nullptr;
                return moved.data();
            };
            for (const Op& op : ops_) {
                uint8_t* d = op.dst + o;
                switch (op.kind) {
                case XorSet:
                case XorAcc: gf::xor_sum(d, srcs(op), op.nsrc, op.kind == XorAcc, n); break;
                case MulAdd: gf::mul_add(d, srcs(op)[0], op.coef, n); break;
                case DotAdd: gf::dot_add(d, srcs(op), &coefs_[op.coef_begin], op.nsrc, n); break;
                case Scale: gf::scale(d, op.coef, n); break;
                case HdpcStep: {
                    uint8_t* const* r = srcs(op);
                    gf::hdpc_step(d, r[0], r[1], r[2], n);
                    break;
                }
                }
            }
        }
    }

private:
    uint8_t* at(uint32_t ref) const {
        if (ref == kNoSlot) return nullptr;
        if (ref >= kExt) return const_cast<uint8_t*>(ext_[ref - kExt]);
        return ref < split_ ? low_ + size_t{ref} * T_ : high_ + size_t{ref - split_} * T_;
    }
    void push_xor(Kind kind, uint32_t dst, std::span<const uint32_t> srcs) {
        ops_.push_back({kind, 0, static_cast<uint32_t>(srcs.size()), at(dst), static_cast<uint32_t>(refs_.size()), 0});
        for (uint32_t r : srcs) refs_.push_back(at(r));
    }
    std::vector<Op> ops_;
    std::vector<uint8_t*> refs_;
    std::vector<uint8_t> coefs_;
    std::vector<const uint8_t*> ext_;
    uint8_t* low_ = nullptr;
    uint8_t* high_ = nullptr;
    uint32_t split_ = 0;
    uint32_t T_ = 0;
};

// Dense row echelon basis over the u inactive columns. Symbols live in schedule slots.
class DenseBasis {
public:
    DenseBasis(uint32_t u, Schedule& sched)
        : u_(u), sched_(sched), coef_(static_cast<size_t>(u) * u), slot_(u), row_of_col_(u, -1) {}

    bool full() const { return rank_ == u_; }

    // Reduces the candidate (vec: u coefficients, its symbol in slot) and keeps it when
    // independent (true: the slot now belongs to the basis). Basis rows have 1 at their pivot and
    // 0 left of it, so one left-to-right pass suffices.
    bool insert(uint8_t* vec, uint32_t slot) {
        src_.clear();
        cf_.clear();
        for (uint32_t c = 0; c < u_; ++c) {
            const uint8_t f = vec[c];
            if (f == 0) continue;
            const int32_t b = row_of_col_[c];
            if (b >= 0) {
                const uint8_t* brow = &coef_[static_cast<size_t>(b) * u_];
                gf::mul_add(vec + c, brow + c, f, u_ - c);
                src_.push_back(slot_[static_cast<size_t>(b)]);
                cf_.push_back(f);
                continue;
            }
            emit(slot);
            const uint8_t inv = gf::inv(f);
            uint8_t* dst = &coef_[static_cast<size_t>(rank_) * u_];
            std::memset(dst, 0, c);
            std::memcpy(dst + c, vec + c, u_ - c);
            gf::scale(dst + c, inv, u_ - c);
            sched_.scale(slot, inv);
            slot_[rank_] = slot;
            row_of_col_[c] = static_cast<int32_t>(rank_);
            ++rank_;
            return true;
        }
        return false;
    }

    // The reductions gathered for slot as one operation (binary ones as one sum).
    void emit(uint32_t slot) {
        ones_.clear();
        size_t w = 0;
        for (size_t k = 0; k < src_.size(); ++k) {
            if (cf_[k] == 1) {
                ones_.push_back(src_[k]);
            } else {
                src_[w] = src_[k];
                cf_[w] = cf_[k];
                ++w;
            }
        }
        src_.resize(w);
        cf_.resize(w);
        sched_.xor_acc(slot, ones_);
        sched_.dot_add(slot, src_, cf_);
    }

    // With full rank: back substitution. Answers the slot holding the value of column c.
    std::vector<uint32_t> solve() {
        std::vector<uint32_t> out(u_);
        for (uint32_t c = u_; c-- > 0;) {
            const size_t b = static_cast<size_t>(row_of_col_[c]);
            const uint8_t* row = &coef_[b * u_];
            src_.clear();
            cf_.clear();
            for (uint32_t q = c + 1; q < u_; ++q) {
                if (row[q] == 0) continue;
                src_.push_back(out[q]);
                cf_.push_back(row[q]);
            }
            emit(slot_[b]);
            out[c] = slot_[b];
        }
        return out;
    }

private:
    uint32_t u_;
    Schedule& sched_;
    uint32_t rank_ = 0;
    std::vector<uint8_t> coef_;
    std::vector<uint32_t> slot_;
    std::vector<int32_t> row_of_col_;
    std::vector<uint32_t> src_, ones_;
    std::vector<uint8_t> cf_;
};

}  // namespace

bool solve(const BlockParams& p, uint32_t T, std::span<const SolverRow> in, uint8_t* C, SolverStats* stats,
           std::span<const SolverOutput> outputs) {
    const uint32_t L = p.L, W = p.W, H = p.H, KS = p.K_prime + p.S;
    // Kept per thread so that its capacity is reused from block to block.
    thread_local Schedule sched;
    sched.clear(nullptr, 0, nullptr, T);
    auto t_last = std::chrono::steady_clock::now();
    auto lap = [&](int i) {
        if (!stats) return;
        const auto now = std::chrono::steady_clock::now();
        stats->seconds[i] += std::chrono::duration<double>(now - t_last).count();
        stats->ops_at[i] = sched.size();
        t_last = now;
    };
    const SparseRows rows = build_rows(p, in);
    const uint32_t nrows = static_cast<uint32_t>(rows.size());

    // Column -> rows index.
    std::vector<uint32_t> cstart(L + 1, 0);
    for (uint32_t c : rows.cols) ++cstart[c + 1];
    for (uint32_t c = 0; c < L; ++c) cstart[c + 1] += cstart[c];
    std::vector<uint32_t> crows(rows.cols.size());
    {
        std::vector<uint32_t> fill(cstart.begin(), cstart.end() - 1);
        for (uint32_t r = 0; r < nrows; ++r)
            for (uint32_t k = rows.start[r]; k < rows.start[r + 1]; ++k) crows[fill[rows.cols[k]]++] = r;
    }

    lap(0);
    // ---- Peeling with inactivation over the binary rows. V starts as the W LT columns.
    std::vector<uint8_t> active(L, 0);
    std::fill(active.begin(), active.begin() + W, 1);
    std::vector<uint32_t> vcount(nrows, 0);
    uint32_t maxdeg = 0;
    for (uint32_t r = 0; r < nrows; ++r) {
        uint32_t n = 0;
        for (uint32_t k = rows.start[r]; k < rows.start[r + 1]; ++k) n += active[rows.cols[k]];
        vcount[r] = n;
        maxdeg = std::max(maxdeg, n);
    }
    // Rows by count of unresolved columns; `cur` is at most the lowest non-empty count.
    DegreeLists lists(nrows, maxdeg);
    for (uint32_t r = 0; r < nrows; ++r) lists.link(r, vcount[r]);
    uint32_t cur = 1;
    std::vector<uint8_t> used(nrows, 0);
    std::vector<int32_t> pivot_of_col(L, -1);
    std::vector<uint32_t> pivot_row, pivot_col, inactivated;
    pivot_row.reserve(L);
    pivot_col.reserve(L);

    auto drop_column = [&](uint32_t c) {
        active[c] = 0;
        for (uint32_t k = cstart[c]; k < cstart[c + 1]; ++k) {
            const uint32_t r = crows[k];
            if (used[r]) continue;
            lists.unlink(r, vcount[r]);
            const uint32_t d = --vcount[r];
            lists.link(r, d);  // a row left with no unresolved column stays in list 0, never taken
            if (d > 0 && d < cur) cur = d;
        }
    };

    std::vector<uint32_t> act;
    for (;;) {
        while (cur <= maxdeg && lists.head[cur] == DegreeLists::kNone) ++cur;
        if (cur > maxdeg) break;
        const uint32_t chosen = lists.head[cur];
        lists.unlink(chosen, cur);
        const uint32_t r = chosen;
        used[r] = 1;
        act.clear();
        for (uint32_t k = rows.start[r]; k < rows.start[r + 1]; ++k)
            if (active[rows.cols[k]]) act.push_back(rows.cols[k]);
        const uint32_t c = act[0];
        for (size_t k = 1; k < act.size(); ++k) {
            inactivated.push_back(act[k]);
            drop_column(act[k]);
        }
        drop_column(c);
        pivot_of_col[c] = static_cast<int32_t>(pivot_row.size());
        pivot_row.push_back(r);
        pivot_col.push_back(c);
    }
    for (uint32_t c = 0; c < W; ++c)
        if (active[c]) {
            active[c] = 0;
            inactivated.push_back(c);
        }

    lap(1);
    // Inactive columns: those inactivated, then the permanently inactive ones.
    const uint32_t u = static_cast<uint32_t>(inactivated.size()) + (L - W);
    if (stats) stats->inactive = u;
    if (inactivated.size() > kMaxInactivated) return false;
    std::vector<int32_t> inact_idx(L, -1);
    std::vector<uint32_t> inact_col(u);
    for (uint32_t k = 0; k < inactivated.size(); ++k) {
        inact_idx[inactivated[k]] = static_cast<int32_t>(k);
        inact_col[k] = inactivated[k];
    }
    for (uint32_t c = W; c < L; ++c) {
        const uint32_t k = static_cast<uint32_t>(inactivated.size()) + (c - W);
        inact_idx[c] = static_cast<int32_t>(k);
        inact_col[k] = c;
    }

    // Symbol slots: 0..L-1 are C (pivot column c's slot holds D'_k, the row's symbol with the
    // earlier pivots substituted, until the back substitution), then the dense rows' slots (at
    // most u + 1 candidates, the GAMMA symbol and the H HDPC rows).
    uint32_t next_slot = L;
    // Outputs add sums of inactive values, 4 at a time (below).
    const bool grouped = outputs.size() >= kGroupMinOutputs;
    const uint32_t ngroups = (u + 3) / 4;
    thread_local std::vector<uint8_t> scratch;
    // Group sums are bounded by twice the outputs, so that their memory stays within twice the
    // missing symbols' own.
    const size_t max_sums = grouped ? std::min<size_t>(size_t{11} * ngroups, 2 * outputs.size()) : 0;
    const size_t need = (static_cast<size_t>(u) + 2 + H + max_sums) * T;
    if (scratch.size() < need) scratch.resize(need);
    // Large work buffers are not kept past this solve, whether it succeeds or not.
    struct Trim {
        ~Trim() {
            if (scratch.size() > (size_t{16} << 20)) std::vector<uint8_t>().swap(scratch);
        }
    } trim;
    sched.clear(C, L, scratch.data(), T);
    std::vector<uint32_t> srcs;

    // ---- Forward substitution through the pivot rows; R_k holds the inactive part of D'_k.
    const uint32_t npiv = static_cast<uint32_t>(pivot_row.size());
    const uint32_t nw = (u + 63) / 64;
    std::vector<uint64_t> R(static_cast<size_t>(npiv) * nw, 0);
    for (uint32_t k = 0; k < npiv; ++k) {
        const uint32_t r = pivot_row[k], c = pivot_col[k];
        srcs.clear();
        if (rows.data[r]) srcs.push_back(sched.ext(rows.data[r]));
        uint64_t* Rk = &R[static_cast<size_t>(k) * nw];
        for (uint32_t q = rows.start[r]; q < rows.start[r + 1]; ++q) {
            const uint32_t col = rows.cols[q];
            if (col == c) continue;
            const int32_t j = pivot_of_col[col];
            if (j >= 0) {
                if (static_cast<uint32_t>(j) >= k) return false;  // cannot happen: peeling order
                const uint64_t* Rj = &R[static_cast<size_t>(j) * nw];
                xor_words(Rk, Rj, nw);
                srcs.push_back(col);
            } else {
                const uint32_t x = static_cast<uint32_t>(inact_idx[col]);
                Rk[x / 64] ^= uint64_t{1} << (x % 64);
            }
        }
        sched.xor_set(c, srcs);
    }

    lap(2);
    // ---- Dense system over the inactive columns: the rows not used as pivots first.
    DenseBasis basis(u, sched);
    std::vector<uint8_t> vec(size_t{nw} * 64);
    std::vector<uint64_t> bits(nw);
    uint32_t cand = next_slot++;
    for (uint32_t r = 0; r < nrows && !basis.full(); ++r) {
        if (used[r]) continue;
        std::fill(bits.begin(), bits.end(), 0);
        srcs.clear();
        if (rows.data[r]) srcs.push_back(sched.ext(rows.data[r]));
        for (uint32_t q = rows.start[r]; q < rows.start[r + 1]; ++q) {
            const uint32_t col = rows.cols[q];
            const int32_t j = pivot_of_col[col];
            if (j >= 0) {
                const uint64_t* Rj = &R[static_cast<size_t>(j) * nw];
                xor_words(bits.data(), Rj, nw);
                srcs.push_back(col);
            } else {
                const uint32_t x = static_cast<uint32_t>(inact_idx[col]);
                bits[x / 64] ^= uint64_t{1} << (x % 64);
            }
        }
        sched.xor_set(cand, srcs);
        expand_bits(bits.data(), nw, vec.data());
        if (basis.insert(vec.data(), cand)) cand = next_slot++;
    }
    lap(3);
    if (!basis.full()) {
        // HDPC rows: MT * GAMMA * C[0..K'+S-1] + C[K'+S+h] = 0 with every column replaced by its
        // expression (pivot: D' + R.I; inactive: its own unknown). GAMMA is applied as the
        // recurrence g_m = alpha * g_(m-1) + E_m; each HDPC row is the sum of the g_m that MT
        // selects (two rows per m, and alpha^h * g_(K'+S-1) for row h). On the symbols, g is one
        // slot updated in place and each step adds it to its two rows at once: one pass over
        // D'_m per column, the rest stays in the first-level cache.
        const uint32_t gslot = next_slot++;
        const uint32_t hslot = next_slot;
        next_slot += H;
        sched.xor_set(gslot, {});
        for (uint32_t h = 0; h < H; ++h) sched.xor_set(hslot + h, {});
        // The coefficient side runs bit-sliced: g and the H rows are 8 bit planes of u bits each
        // (plane b holds bit b of every octet), where multiplying by alpha is a shuffle of planes.
        std::vector<uint8_t> hvec(static_cast<size_t>(H) * u, 0);
        const size_t pw = size_t{8} * nw;  // words of one bit-sliced vector
        std::vector<uint64_t> g(pw, 0), hbits(size_t{H} * pw, 0);
        const std::vector<uint16_t>& hh = hdpc_pairs(p);
        for (uint32_t m = 0; m < KS; ++m) {
            const int32_t j = pivot_of_col[m];
            // g = alpha * g: octet x becomes (x << 1) ^ (x >> 7 ? 0x1D : 0), 0x1D = bits 0, 2, 3, 4.
            if (m > 0) {
                for (uint32_t w = 0; w < nw; ++w) {
                    uint64_t* q = &g[w];
                    const uint64_t top = q[7 * nw];
                    for (uint32_t b = 7; b > 0; --b) q[b * nw] = q[(b - 1) * nw];
                    q[0] = top;
                    q[2 * nw] ^= top;
                    q[3 * nw] ^= top;
                    q[4 * nw] ^= top;
                }
            }
            // g += E_m.
            if (j >= 0) {
                const uint64_t* Rj = &R[static_cast<size_t>(j) * nw];
                xor_words(g.data(), Rj, nw);
            } else {
                const uint32_t x = static_cast<uint32_t>(inact_idx[m]);
                g[x / 64] ^= uint64_t{1} << (x % 64);
            }
            if (m + 1 < KS) {
                const uint32_t h1 = hh[2 * (m + 1)], h2 = hh[2 * (m + 1) + 1];
                for (uint32_t h : {h1, h2}) {
                    uint64_t* hb = &hbits[size_t{h} * pw];
                    xor_words(hb, g.data(), pw);
                }
                sched.hdpc_step(gslot, j >= 0 ? m : Schedule::kNoSlot, hslot + h1, hslot + h2);
            } else {
                sched.hdpc_step(gslot, j >= 0 ? m : Schedule::kNoSlot, Schedule::kNoSlot, Schedule::kNoSlot);
                std::vector<uint8_t> gv(u);
                unslice(g.data(), nw, u, gv.data());
                for (uint32_t h = 0; h < H; ++h) {
                    uint8_t* hv = &hvec[static_cast<size_t>(h) * u];
                    unslice(&hbits[size_t{h} * pw], nw, u, hv);
                    gf::mul_add(hv, gv.data(), gf::alpha_pow(h), u);
                    sched.mul_add(hslot + h, gslot, gf::alpha_pow(h));
                }
            }
        }
        for (uint32_t h = 0; h < H && !basis.full(); ++h) {
            uint8_t* hv = &hvec[static_cast<size_t>(h) * u];
            hv[static_cast<uint32_t>(inact_idx[KS + h])] ^= 1;
            basis.insert(hv, hslot + h);
        }
    }
    if (!basis.full()) return false;
    const std::vector<uint32_t> value_slot = basis.solve();
    lap(4);
    // Outputs come either straight from D' and the inactive values or, when that reads more
    // symbols, from C after back substitution (see below). Each output's inactive part first.
    std::vector<uint32_t> cols;
    std::vector<uint64_t> out_bits(outputs.size() * nw, 0);
    size_t direct_cost = 0, back_cost = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        cols.clear();
        row_columns(p, outputs[i].isi, cols);
        back_cost += cols.size();
        uint64_t* ob = &out_bits[i * nw];
        for (uint32_t col : cols) {
            const int32_t j = pivot_of_col[col];
            if (j >= 0) {
                const uint64_t* Rj = &R[static_cast<size_t>(j) * nw];
                xor_words(ob, Rj, nw);
                ++direct_cost;
            } else {
                const uint32_t x = static_cast<uint32_t>(inact_idx[col]);
                ob[x / 64] ^= uint64_t{1} << (x % 64);
            }
        }
        size_t ones = 0;
        for (uint32_t w = 0; w < nw; ++w) ones += static_cast<size_t>(__builtin_popcountll(ob[w]));
        direct_cost += grouped ? ones / 2 : ones;
    }
    if (!outputs.empty())
        for (uint32_t k = 0; k < npiv; ++k) back_cost += rows.start[pivot_row[k] + 1] - rows.start[pivot_row[k]];

    if (outputs.empty() || back_cost < direct_cost) {
        // ---- Back substitution: each pivot column from its original row, in pivot order
        // (earlier pivots and inactive columns are known by then). For all of C, the inactive
        // columns are copied into place; for outputs only, they are read where they are.
        std::vector<uint32_t> col_slot(L);
        for (uint32_t c = 0; c < L; ++c) col_slot[c] = c;
        for (uint32_t x = 0; x < u; ++x) {
            if (outputs.empty()) {
                sched.xor_set(inact_col[x], std::span<const uint32_t>(&value_slot[x], 1));
            } else {
                col_slot[inact_col[x]] = value_slot[x];
            }
        }
        for (uint32_t k = 0; k < npiv; ++k) {
            const uint32_t r = pivot_row[k], c = pivot_col[k];
            srcs.clear();
            if (rows.data[r]) srcs.push_back(sched.ext(rows.data[r]));
            for (uint32_t q = rows.start[r]; q < rows.start[r + 1]; ++q)
                if (rows.cols[q] != c) srcs.push_back(col_slot[rows.cols[q]]);
            sched.xor_set(c, srcs);
        }
        for (const SolverOutput& o : outputs) {
            cols.clear();
            row_columns(p, o.isi, cols);
            srcs.clear();
            for (uint32_t c : cols) srcs.push_back(col_slot[c]);
            sched.xor_set(sched.ext(o.out), srcs);
        }
    } else {
        // ---- Outputs straight from D' and the inactive values: a pivot column is
        // C_c = D'_k + R_k . I, so an output is the sum of the D' of its pivot columns and of the
        // inactive values its columns' R rows (and its inactive columns) select: about u/2 + 5
        // symbols per output, where back substitution reads about 8 per pivot, for nearly all
        // pivots (the pivot rows chain through one another). A decoder that received most
        // source symbols has few outputs.
        // With many outputs, the inactive values are taken 4 at a time: the sum of each subset
        // of a group of 4 that some output needs is made once (one addition to a smaller
        // subset's sum), and an output then reads one sum per group instead of one value per
        // set bit (about u/4 symbols instead of u/2).
        constexpr uint32_t kNoSum = 0xFFFFFFFFu;
        std::vector<uint32_t> sums(grouped ? size_t{16} * ngroups : 0, kNoSum);
        size_t sums_made = 0;
        // The slot of the sum of group g's subset v (2 or more bits), or kNoSum once the
        // allowance of sums is spent.
        auto group_sum = [&](uint32_t g, uint32_t v) {
            uint32_t& slot = sums[size_t{16} * g + v];
            if (slot == kNoSum) {
                // The set's bits from the lowest up, each sum made from the previous one.
                uint32_t prev = value_slot[4 * g + static_cast<uint32_t>(__builtin_ctz(v))];
                for (uint32_t part = v & (v - 1), sofar = v & ~part; part; part &= part - 1) {
                    sofar |= part & ~(part - 1);
                    uint32_t& at = sums[size_t{16} * g + sofar];
                    if (at == kNoSum) {
                        if (sums_made == max_sums) return kNoSum;
                        ++sums_made;
                        at = next_slot++;
                        const uint32_t two[2] = {prev, value_slot[4 * g + static_cast<uint32_t>(__builtin_ctz(part))]};
                        sched.xor_set(at, two);
                    }
                    prev = at;
                }
                slot = prev;
            }
            return slot;
        };
        for (size_t i = 0; i < outputs.size(); ++i) {
            cols.clear();
            row_columns(p, outputs[i].isi, cols);
            srcs.clear();
            for (uint32_t col : cols)
                if (pivot_of_col[col] >= 0) srcs.push_back(col);
            const uint64_t* ob = &out_bits[i * nw];
            if (grouped) {
                for (uint32_t g = 0; g < ngroups; ++g) {
                    const uint32_t v = static_cast<uint32_t>(ob[g / 16] >> (4 * (g % 16))) & 15;
                    if (v == 0) continue;
                    const uint32_t sum = (v & (v - 1)) == 0 ? kNoSum : group_sum(g, v);
                    if (sum != kNoSum) {
                        srcs.push_back(sum);
                    } else {
                        for (uint32_t b = v; b; b &= b - 1) srcs.push_back(value_slot[4 * g + static_cast<uint32_t>(__builtin_ctz(b))]);
                    }
                }
            } else {
                for (uint32_t w = 0; w < nw; ++w) {
                    for (uint64_t v = ob[w]; v; v &= v - 1) srcs.push_back(value_slot[w * 64 + __builtin_ctzll(v)]);
                }
            }
            sched.xor_set(sched.ext(outputs[i].out), srcs);
        }
    }
    if (stats) {
        stats->ops = sched.size();
        stats->slots = next_slot;
    }
    lap(5);

    // ---- Run the symbol operations.
    sched.run();
    lap(6);
    if (sched.size() > (size_t{1} << 20)) sched = Schedule();
    return true;
}

void encode_symbol(const BlockParams& p, uint32_t T, const uint8_t* C, uint32_t isi, uint8_t* out,
                   std::vector<uint32_t>& scratch) {
    scratch.clear();
    tuple_indices(p, isi, scratch);
    const uint8_t* src[64];
    size_t n = 0;
    bool acc = false;
    for (uint32_t idx : scratch) {
        src[n++] = C + static_cast<size_t>(idx) * T;
        if (n == std::size(src)) {
            gf::xor_sum(out, src, n, acc, T);
            acc = true;
            n = 0;
        }
    }
    gf::xor_sum(out, src, n, acc, T);
}

}  // namespace raptor::raptorq
