#include "raptor/src/raptor5053/raptor.hpp"

#include <algorithm>
#include <cstring>

namespace raptor {

namespace {
constexpr uint32_t kNone = 0xffffffffu;
constexpr uint8_t kOpen = 0, kPivot = 1, kInactive = 2;
}  // namespace

Raptor::Raptor(const Params& p) : p_(p) {
    const uint32_t K = p.K, S = p.S;
    ldpc_.assign(S, {});
    for (uint32_t i = 0; i < K; ++i) {
        const uint32_t a = 1 + ((i / S) % (S - 1));
        uint32_t b = i % S;
        ldpc_[b].push_back(i);
        b = (b + a) % S;
        ldpc_[b].push_back(i);
        b = (b + a) % S;
        ldpc_[b].push_back(i);
    }
    for (uint32_t j = 0; j < S; ++j) ldpc_[j].push_back(K + j);
    gray_ = gray_sequence(size_t(K) + S, p.H_prime);
}

std::optional<Raptor> Raptor::create(uint32_t K) {
    auto p = intermediate_symbols(K);
    if (!p) return std::nullopt;
    return Raptor(*p);
}

bool Raptor::add_encoding_symbol(std::span<const uint8_t> data, uint32_t esi) {
    if (data.size() > kMaxSymbolLength) return false;
    if (symbols_.size() >= 2 * size_t(p_.K) + 64) return false;
    if (esis_.count(esi)) return false;
    esis_.emplace(esi, uint32_t(symbols_.size()));
    symbols_.push_back(Symbol{esi, std::vector<uint8_t>(data.begin(), data.end())});
    lt_.push_back(find_lt_indices(p_, esi));
    width_ = std::max(width_, data.size());
    if (esi < p_.K) ++source_count_;
    planned_ = false;
    solved_ = false;
    return true;
}

const std::vector<uint8_t>* Raptor::received(uint32_t esi) const {
    auto it = esis_.find(esi);
    return it == esis_.end() ? nullptr : &symbols_[it->second].data;
}

void Raptor::row_cols(uint32_t row, std::vector<uint32_t>& out) const {
    out.clear();
    const uint32_t S = p_.S, H = p_.H, KS = p_.K + p_.S;
    if (row < S) {
        out = ldpc_[row];
    } else if (row < S + H) {
        const uint32_t h = row - S;
        for (uint32_t j = 0; j < KS; ++j) {
            if ((gray_[j] >> h) & 1u) out.push_back(j);
        }
        out.push_back(KS + h);
    } else {
        out = lt_[row - S - H];
    }
}

bool Raptor::fully_specified() {
    if (planned_) return plan_ok_;
    if (symbols_.size() < p_.K) return false;
    if (failures_ > 0 && symbols_.size() < next_attempt_) return false;
    plan_ok_ = plan();
    if (!plan_ok_) {
        ++failures_;
        // One new symbol per attempt for the first few (the usual case: a Raptor code needs a
        // handful of symbols over K), then gaps that grow by one.
        next_attempt_ = symbols_.size() + (failures_ <= 8 ? 1 : failures_ - 7);
    } else {
        failures_ = 0;
    }
    return plan_ok_;
}

bool Raptor::plan() {
    planned_ = true;
    pivots_.clear();
    remaining_.clear();
    inactive_.clear();
    inactive_row_.clear();
    ops_.clear();
    const uint32_t K = p_.K, S = p_.S, H = p_.H, L = p_.L;
    const uint32_t n = uint32_t(symbols_.size());
    if (n < K) return false;  // fewer than L equations

    // Sparse rows: LDPC rows 0..S-1, then the received symbols' LT rows.
    const uint32_t ns = S + n;
    auto sparse = [&](uint32_t sr) -> const std::vector<uint32_t>& { return sr < S ? ldpc_[sr] : lt_[sr - S]; };
    auto global_row = [&](uint32_t sr) { return sr < S ? sr : sr + H; };

    // Column -> sparse rows.
    std::vector<uint32_t> cstart(size_t(L) + 1, 0);
    size_t maxdeg = 0;
    for (uint32_t sr = 0; sr < ns; ++sr) {
        for (uint32_t c : sparse(sr)) ++cstart[c + 1];
        maxdeg = std::max(maxdeg, sparse(sr).size());
    }
    for (uint32_t c = 0; c < L; ++c) cstart[c + 1] += cstart[c];
    std::vector<uint32_t> crow(cstart[L]);
    {
        std::vector<uint32_t> pos(cstart.begin(), cstart.end() - 1);
        for (uint32_t sr = 0; sr < ns; ++sr) {
            for (uint32_t c : sparse(sr)) crow[pos[c]++] = sr;
        }
    }

    // Peeling with inactivation: always take an open row with the fewest open columns.
    std::vector<uint32_t> deg(ns);
    std::vector<std::vector<uint32_t>> buckets(maxdeg + 1);
    std::vector<uint8_t> done(ns, 0);
    for (uint32_t sr = 0; sr < ns; ++sr) {
        deg[sr] = uint32_t(sparse(sr).size());
        buckets[deg[sr]].push_back(sr);
    }
    col_state_.assign(L, kOpen);
    size_t cur = 1;
    auto close_col = [&](uint32_t c) {
        for (uint32_t i = cstart[c]; i < cstart[c + 1]; ++i) {
            const uint32_t r = crow[i];
            if (done[r]) continue;
            const uint32_t d = --deg[r];
            if (d > 0) {
                buckets[d].push_back(r);
                if (d < cur) cur = d;
            }
        }
    };
    while (true) {
        uint32_t r = kNone;
        while (cur <= maxdeg && r == kNone) {
            auto& b = buckets[cur];
            while (!b.empty()) {
                const uint32_t x = b.back();
                b.pop_back();
                if (!done[x] && deg[x] == cur) {
                    r = x;
                    break;
                }
            }
            if (r == kNone) ++cur;
        }
        if (r == kNone) break;
        done[r] = 1;
        uint32_t pivot = kNone;
        for (uint32_t c : sparse(r)) {
            if (col_state_[c] != kOpen) continue;
            if (pivot == kNone) {
                pivot = c;
                col_state_[c] = kPivot;
            } else {
                col_state_[c] = kInactive;
            }
            close_col(c);
        }
        pivots_.push_back(Pivot{global_row(r), pivot});
    }
    for (uint32_t sr = 0; sr < ns; ++sr) {
        if (!done[sr]) remaining_.push_back(global_row(sr));
    }
    const uint32_t first_half = uint32_t(remaining_.size());
    for (uint32_t h = 0; h < H; ++h) remaining_.push_back(S + h);

    std::vector<uint32_t> inactive_index(L, kNone);
    for (uint32_t c = 0; c < L; ++c) {
        if (col_state_[c] == kOpen) col_state_[c] = kInactive;
        if (col_state_[c] == kInactive) {
            inactive_index[c] = uint32_t(inactive_.size());
            inactive_.push_back(c);
        }
    }
    const size_t U = inactive_.size();
    const size_t R = remaining_.size();
    if (R < U) return false;
    // Received symbols of this block leave a small dense part (about 200 columns at K = 8192); a
    // far larger one means symbols of another block or code, and its elimination would cost
    // time cubic in its size.
    if (U > std::max<size_t>(512, L / 4)) return false;

    // Each pivot in terms of the inactive columns (bit rows), by forward substitution.
    const size_t wd = (U + 63) / 64;
    std::vector<uint32_t> pivot_index(L, kNone);
    for (uint32_t k = 0; k < pivots_.size(); ++k) pivot_index[pivots_[k].col] = k;
    std::vector<uint64_t> ip(pivots_.size() * wd, 0);
    std::vector<uint32_t> cols;
    auto add_col = [&](uint64_t* row, uint32_t c) {
        if (col_state_[c] == kInactive) {
            const uint32_t u = inactive_index[c];
            row[u / 64] ^= uint64_t(1) << (u % 64);
        } else {
            const uint64_t* src = &ip[size_t(pivot_index[c]) * wd];
            for (size_t w = 0; w < wd; ++w) row[w] ^= src[w];
        }
    };
    for (uint32_t k = 0; k < pivots_.size(); ++k) {
        row_cols(pivots_[k].row, cols);
        uint64_t* row = &ip[size_t(k) * wd];
        for (uint32_t c : cols) {
            if (c == pivots_[k].col) continue;
            if (col_state_[c] == kPivot && pivot_index[c] >= k) return false;  // cannot happen
            add_col(row, c);
        }
    }

    // The dense system: remaining rows over the inactive columns.
    std::vector<uint64_t> a(R * wd, 0);
    for (uint32_t i = 0; i < first_half; ++i) {
        row_cols(remaining_[i], cols);
        for (uint32_t c : cols) add_col(&a[size_t(i) * wd], c);
    }
    const uint32_t KS = p_.K + S;
    for (uint32_t j = 0; j < KS; ++j) {
        uint32_t g = gray_[j];
        while (g) {
            const uint32_t h = uint32_t(__builtin_ctz(g));
            g &= g - 1;
            if (h < H) add_col(&a[size_t(first_half + h) * wd], j);
        }
    }
    for (uint32_t h = 0; h < H; ++h) add_col(&a[size_t(first_half + h) * wd], KS + h);

    // Gauss-Jordan elimination, recording the row operations for the data stage.
    std::vector<uint8_t> used(R, 0);
    inactive_row_.assign(U, kNone);
    for (size_t u = 0; u < U; ++u) {
        const size_t w = u / 64;
        const uint64_t bit = uint64_t(1) << (u % 64);
        size_t piv = R;
        for (size_t i = 0; i < R; ++i) {
            if (!used[i] && (a[i * wd + w] & bit)) {
                piv = i;
                break;
            }
        }
        if (piv == R) return false;  // rank deficient
        used[piv] = 1;
        inactive_row_[u] = uint32_t(piv);
        const uint64_t* src = &a[piv * wd];
        for (size_t i = 0; i < R; ++i) {
            if (i == piv || !(a[i * wd + w] & bit)) continue;
            uint64_t* dst = &a[i * wd];
            for (size_t x = w; x < wd; ++x) dst[x] ^= src[x];
            ops_.emplace_back(uint32_t(i), uint32_t(piv));
        }
    }
    return true;
}

bool Raptor::solve() {
    if (solved_) return true;
    if (!fully_specified()) return false;
    const uint32_t S = p_.S, H = p_.H, L = p_.L, KS = p_.K + p_.S;
    stride_ = std::max<size_t>(64, (width_ + 63) / 64 * 64);
    c_.assign(size_t(L) * stride_, 0);
    auto C = [&](uint32_t c) { return c_.data() + size_t(c) * stride_; };
    auto load = [&](uint8_t* dst, uint32_t row) {
        std::memset(dst, 0, stride_);
        if (row >= S + H) {
            const auto& d = symbols_[row - S - H].data;
            if (!d.empty()) std::memcpy(dst, d.data(), d.size());
        }
    };
    std::vector<uint32_t> cols;

    // Pivots from the received data alone (inactive columns taken as zero).
    for (const Pivot& pv : pivots_) {
        uint8_t* dst = C(pv.col);
        load(dst, pv.row);
        row_cols(pv.row, cols);
        for (uint32_t c : cols) {
            if (c != pv.col && col_state_[c] == kPivot) xor_bytes(dst, C(c), stride_);
        }
    }
    // Right-hand sides of the dense system.
    const size_t R = remaining_.size();
    const uint32_t first_half = uint32_t(R - H);
    std::vector<uint8_t> d(R * stride_);
    auto D = [&](size_t i) { return d.data() + i * stride_; };
    for (uint32_t i = 0; i < first_half; ++i) {
        load(D(i), remaining_[i]);
        row_cols(remaining_[i], cols);
        for (uint32_t c : cols) {
            if (col_state_[c] == kPivot) xor_bytes(D(i), C(c), stride_);
        }
    }
    for (uint32_t h = 0; h < H; ++h) std::memset(D(first_half + h), 0, stride_);
    for (uint32_t j = 0; j < KS; ++j) {
        if (col_state_[j] != kPivot) continue;
        uint32_t g = gray_[j];
        while (g) {
            const uint32_t h = uint32_t(__builtin_ctz(g));
            g &= g - 1;
            if (h < H) xor_bytes(D(first_half + h), C(j), stride_);
        }
    }
    for (uint32_t h = 0; h < H; ++h) {
        if (col_state_[KS + h] == kPivot) xor_bytes(D(first_half + h), C(KS + h), stride_);
    }
    for (const auto& [dst, src] : ops_) xor_bytes(D(dst), D(src), stride_);
    for (size_t u = 0; u < inactive_.size(); ++u) std::memcpy(C(inactive_[u]), D(inactive_row_[u]), stride_);
    // Pivots again, now with the inactive columns known.
    for (const Pivot& pv : pivots_) {
        uint8_t* dst = C(pv.col);
        load(dst, pv.row);
        row_cols(pv.row, cols);
        for (uint32_t c : cols) {
            if (c != pv.col) xor_bytes(dst, C(c), stride_);
        }
    }
    solved_ = true;
    return true;
}

std::span<const uint8_t> Raptor::intermediate(uint32_t i) const {
    if (!solved_ || i >= p_.L) return {};
    return {c_.data() + size_t(i) * stride_, width_};
}

std::vector<uint8_t> Raptor::lt_encode(uint32_t X) const {
    std::vector<uint8_t> out(width_, 0);
    if (!solved_) return out;
    std::vector<uint32_t> idx;
    find_lt_indices(p_, X, idx);
    for (uint32_t i : idx) xor_bytes(out.data(), c_.data() + size_t(i) * stride_, width_);
    return out;
}

}  // namespace raptor
