#include "raptor/src/raptor5053/raptor.hpp"

#include <algorithm>
#include <cstring>

#include "raptor/src/degreelists.hpp"
#include "raptor/src/raptorq/gf256.hpp"

namespace raptor {

namespace {
constexpr uint32_t kNone = 0xffffffffu;
constexpr uint8_t kOpen = 0, kPivot = 1, kInactive = 2;
}  // namespace

Raptor::Raptor(const Params& p) : p_(p) {
    const uint32_t K = p.K, S = p.S;
    // The LDPC rows and the Gray sequence are the same for every block of a given K: kept for
    // the last K seen on this thread.
    struct Ldpc {
        uint32_t K = 0;
        std::vector<uint32_t> start, cols;
    };
    thread_local Ldpc ldpc_rows;
    if (ldpc_rows.K != K || ldpc_rows.start.empty()) {
        std::vector<std::vector<uint32_t>> ldpc(S);
        for (uint32_t i = 0; i < K; ++i) {
            const uint32_t a = 1 + ((i / S) % (S - 1));
            uint32_t b = i % S;
            ldpc[b].push_back(i);
            b = (b + a) % S;
            ldpc[b].push_back(i);
            b = (b + a) % S;
            ldpc[b].push_back(i);
        }
        for (uint32_t j = 0; j < S; ++j) ldpc[j].push_back(K + j);
        ldpc_rows.start.assign(1, 0);
        ldpc_rows.cols.clear();
        for (uint32_t j = 0; j < S; ++j) {
            ldpc_rows.cols.insert(ldpc_rows.cols.end(), ldpc[j].begin(), ldpc[j].end());
            ldpc_rows.start.push_back(uint32_t(ldpc_rows.cols.size()));
        }
        ldpc_rows.K = K;
    }
    sparse_start_.reserve(size_t(S) + K + 2);
    sparse_cols_.reserve(ldpc_rows.cols.size() + size_t(5) * K);
    sparse_start_ = ldpc_rows.start;
    sparse_cols_ = ldpc_rows.cols;
    thread_local std::vector<uint32_t> gray;
    thread_local uint32_t gray_n = 0, gray_w = 0;
    if (gray_n != K + S || gray_w != p.H_prime) {
        gray = gray_sequence(size_t(K) + S, p.H_prime);
        gray_n = K + S;
        gray_w = p.H_prime;
    }
    gray_ = gray;
}

std::optional<Raptor> Raptor::create(uint32_t K) {
    auto p = intermediate_symbols(K);
    if (!p) return std::nullopt;
    return Raptor(*p);
}

namespace {
constexpr size_t kChunkBytes = size_t(256) << 10;  // holds at least 4 symbols of the largest size
constexpr size_t kPoolChunks = 64;
struct ChunkPool {
    std::vector<std::unique_ptr<uint8_t[]>> chunks;
    ~ChunkPool();
};
thread_local ChunkPool t_chunk_pool;
thread_local bool t_chunk_pool_gone = false;  // decoders that outlive the pool free their own
ChunkPool::~ChunkPool() { t_chunk_pool_gone = true; }
}  // namespace

Raptor::Store& Raptor::Store::operator=(Store&& o) noexcept {
    if (this != &o) {
        this->~Store();
        new (this) Store(std::move(o));
    }
    return *this;
}

Raptor::Store::~Store() {
    if (t_chunk_pool_gone) return;
    for (auto& c : chunks_) {
        if (c && t_chunk_pool.chunks.size() < kPoolChunks) t_chunk_pool.chunks.push_back(std::move(c));
    }
}

std::span<const uint8_t> Raptor::Store::add(std::span<const uint8_t> data) {
    if (chunks_.empty() || kChunkBytes - used_ < data.size()) {
        if (!t_chunk_pool_gone && !t_chunk_pool.chunks.empty()) {
            chunks_.push_back(std::move(t_chunk_pool.chunks.back()));
            t_chunk_pool.chunks.pop_back();
        } else {
            chunks_.emplace_back(new uint8_t[kChunkBytes]);
        }
        used_ = 0;
    }
    uint8_t* at = chunks_.back().get() + used_;
    if (!data.empty()) std::memcpy(at, data.data(), data.size());
    used_ += data.size();
    return {at, data.size()};
}

bool Raptor::add_encoding_symbol(std::span<const uint8_t> data, uint32_t esi) {
    if (data.size() > kMaxSymbolLength) return false;
    if (symbols_.size() >= 2 * size_t(p_.K) + 64) return false;
    if (esi < p_.K) {
        if (source_slot_.empty()) source_slot_.assign(p_.K, kNone);
        if (source_slot_[esi] != kNone) return false;
        source_slot_[esi] = uint32_t(symbols_.size());
    } else if (!repair_seen_.insert(esi).second) {
        return false;
    }
    symbols_.push_back(Symbol{esi, store_.add(data)});
    thread_local std::vector<uint32_t> idx;
    lt_walk(p_, esi, idx);
    sparse_cols_.insert(sparse_cols_.end(), idx.begin(), idx.end());
    sparse_start_.push_back(uint32_t(sparse_cols_.size()));
    width_ = std::max(width_, data.size());
    if (esi < p_.K) ++source_count_;
    planned_ = false;
    solved_ = false;
    return true;
}

const std::span<const uint8_t>* Raptor::received(uint32_t esi) const {
    if (esi >= p_.K || source_slot_.empty() || source_slot_[esi] == kNone) return nullptr;
    return &symbols_[source_slot_[esi]].data;
}

bool Raptor::fully_specified() {
    if (planned_) return plan_ok_;
    if (symbols_.size() < p_.K) return false;
    if (extendable_) {
        // The last plan only lacked rank: the new symbols join its dense system as they are, at
        // the cost of one bit row each.
        planned_ = true;
        plan_ok_ = extend();
        return plan_ok_;
    }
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
    extendable_ = false;
    pivots_.clear();
    remaining_.clear();
    inactive_.clear();
    basis_.clear();
    back_order_.clear();
    dense_src_.clear();
    const uint32_t K = p_.K, S = p_.S, H = p_.H, L = p_.L;
    const uint32_t n = uint32_t(symbols_.size());
    if (n < K) return false;  // fewer than L equations

    // Sparse rows: LDPC rows 0..S-1, then the received symbols' LT rows.
    const uint32_t ns = S + n;
    auto sparse = [&](uint32_t sr) { return sparse_row(sr); };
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
    std::vector<uint8_t> done(ns, 0);
    DegreeLists lists(ns, maxdeg);
    for (uint32_t sr = 0; sr < ns; ++sr) {
        deg[sr] = uint32_t(sparse(sr).size());
        lists.link(sr, deg[sr]);
    }
    col_state_.assign(L, kOpen);
    size_t cur = 1;
    auto close_col = [&](uint32_t c) {
        for (uint32_t i = cstart[c]; i < cstart[c + 1]; ++i) {
            const uint32_t r = crow[i];
            if (done[r]) continue;
            lists.unlink(r, deg[r]);
            const uint32_t d = --deg[r];
            lists.link(r, d);  // a row left with no open column stays in list 0, never taken
            if (d > 0 && d < cur) cur = d;
        }
    };
    while (true) {
        while (cur <= maxdeg && lists.head[cur] == DegreeLists::kNone) ++cur;
        if (cur > maxdeg) break;
        const uint32_t r = lists.head[cur];
        lists.unlink(r, cur);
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

    inactive_index_.assign(L, kNone);
    auto& inactive_index = inactive_index_;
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
    wd_ = wd;
    pivot_index_.assign(L, kNone);
    auto& pivot_index = pivot_index_;
    for (uint32_t k = 0; k < pivots_.size(); ++k) pivot_index[pivots_[k].col] = k;
    ip_.assign(pivots_.size() * wd, 0);
    auto& ip = ip_;
    for (uint32_t k = 0; k < pivots_.size(); ++k) {
        uint64_t* row = &ip[size_t(k) * wd];
        for (uint32_t c : sparse_cols(pivots_[k].row)) {
            if (c == pivots_[k].col) continue;
            if (col_state_[c] == kPivot && pivot_index[c] >= k) return false;  // cannot happen
            add_col(row, c);
        }
    }

    // The dense system: remaining rows over the inactive columns.
    std::vector<uint64_t> a(R * wd, 0);
    for (uint32_t i = 0; i < first_half; ++i) {
        for (uint32_t c : sparse_cols(remaining_[i])) add_col(&a[size_t(i) * wd], c);
    }
    // Half-symbol rows: grouped by the halves of the Gray value as in the data stage when that
    // is cheaper (2 bit rows per column instead of H').
    const uint32_t KS = p_.K + S;
    const uint32_t lo = (H + 1) / 2, hi = H - lo;
    const uint32_t hmask = H >= 32 ? ~0u : (1u << H) - 1;
    const uint64_t group_cost = 2 * uint64_t(KS) + lo * (uint64_t(1) << lo) / 2 + hi * (uint64_t(1) << hi) / 2;
    if (H <= 24 && group_cost < uint64_t(p_.H_prime) * KS) {
        const size_t nlo = size_t(1) << lo, ngroups = nlo + (size_t(1) << hi);
        std::vector<uint64_t> grp(ngroups * wd, 0);
        for (uint32_t j = 0; j < KS; ++j) {
            const uint32_t g = gray_[j] & hmask;
            add_col(&grp[(g & (nlo - 1)) * wd], j);
            add_col(&grp[(nlo + (g >> lo)) * wd], j);
        }
        for (uint32_t h = 0; h < H; ++h) {
            uint64_t* row = &a[size_t(first_half + h) * wd];
            const bool low = h < lo;
            const size_t base = low ? 0 : nlo, count = size_t(1) << (low ? lo : hi);
            const uint32_t bit = low ? h : h - lo;
            for (size_t v = 0; v < count; ++v) {
                if (!(v >> bit & 1)) continue;
                const uint64_t* src = &grp[(base + v) * wd];
                for (size_t w = 0; w < wd; ++w) row[w] ^= src[w];
            }
        }
    } else {
        for (uint32_t j = 0; j < KS; ++j) {
            uint32_t g = gray_[j] & hmask;
            while (g) {
                const uint32_t h = uint32_t(__builtin_ctz(g));
                g &= g - 1;
                add_col(&a[size_t(first_half + h) * wd], j);
            }
        }
    }
    for (uint32_t h = 0; h < H; ++h) add_col(&a[size_t(first_half + h) * wd], KS + h);

    // Gaussian elimination, row after row (see insert_dense).
    brow_.assign(U * wd, 0);
    basis_of_.assign(U, kNone);
    for (size_t i = 0; i < R && basis_.size() < U; ++i) insert_dense(&a[i * wd], remaining_[i]);
    if (basis_.size() < U) {
        // Rank deficient: more symbols may complete this very system.
        extendable_ = true;
        planned_n_ = n;
        return false;
    }
    finish_dense();
    return true;
}

void Raptor::add_col(uint64_t* row, uint32_t c) const {
    if (col_state_[c] == kInactive) {
        const uint32_t u = inactive_index_[c];
        row[u / 64] ^= uint64_t(1) << (u % 64);
    } else {
        const uint64_t* src = &ip_[size_t(pivot_index_[c]) * wd_];
        for (size_t w = 0; w < wd_; ++w) row[w] ^= src[w];
    }
}

// Reduces the row (bits over the inactive columns) by the rows kept so far (each has 1 at its
// pivot and 0 at every earlier pivot, so one pass in column order suffices) and keeps it when
// something is left; rows found dependent cost no symbol work.
void Raptor::insert_dense(uint64_t* v, uint32_t row) {
    const size_t wd = wd_;
    thread_local std::vector<uint32_t> srcs;
    srcs.clear();
    uint32_t piv = kNone;
    for (size_t w = 0; w < wd && piv == kNone; ++w) {
        while (v[w]) {
            const uint32_t c = uint32_t(w * 64) + uint32_t(__builtin_ctzll(v[w]));
            const uint32_t b = basis_of_[c];
            if (b == kNone) {
                piv = c;
                break;
            }
            const uint64_t* br = &brow_[size_t(b) * wd];
            for (size_t x = w; x < wd; ++x) v[x] ^= br[x];
            srcs.push_back(b);
        }
    }
    if (piv == kNone) return;
    const uint32_t bi = uint32_t(basis_.size());
    basis_of_[piv] = bi;
    std::memcpy(&brow_[size_t(bi) * wd], v, wd * sizeof(uint64_t));
    const uint32_t fwd = uint32_t(dense_src_.size());
    dense_src_.insert(dense_src_.end(), srcs.begin(), srcs.end());
    basis_.push_back(DenseRow{row, piv, fwd, uint32_t(dense_src_.size()), 0, 0});
}

bool Raptor::extend() {
    const size_t U = inactive_.size();
    const uint32_t n = uint32_t(symbols_.size());
    std::vector<uint64_t> v(wd_);
    for (uint32_t i = planned_n_; i < n && basis_.size() < U; ++i) {
        const uint32_t row = p_.S + p_.H + i;
        std::fill(v.begin(), v.end(), 0);
        for (uint32_t c : sparse_cols(row)) add_col(v.data(), c);
        insert_dense(v.data(), row);
    }
    planned_n_ = n;
    if (basis_.size() < U) return false;
    extendable_ = false;
    finish_dense();
    return true;
}

// Back substitution, last pivot first: a row's later columns are pivots of rows done by then.
void Raptor::finish_dense() {
    const size_t U = inactive_.size(), wd = wd_;
    back_order_.clear();
    for (uint32_t c = uint32_t(U); c-- > 0;) {
        const uint32_t b = basis_of_[c];
        back_order_.push_back(b);
        DenseRow& d = basis_[b];
        d.back = uint32_t(dense_src_.size());
        const uint64_t* br = &brow_[size_t(b) * wd];
        for (size_t w = c / 64; w < wd; ++w) {
            uint64_t x = br[w];
            if (w == c / 64) x &= ~uint64_t(0) << (c % 64) << 1;  // columns after c
            while (x) {
                dense_src_.push_back(basis_of_[w * 64 + uint32_t(__builtin_ctzll(x))]);
                x &= x - 1;
            }
        }
        d.back_end = uint32_t(dense_src_.size());
    }
    // The dense rows' bits are not needed by the data stage (the pivots' are, by recover).
    std::vector<uint64_t>().swap(brow_);
}

namespace {
// The intermediate symbols' buffer of the last block solved on this thread, reused by the next
// one: fresh pages for every block cost more than the XORs (kept up to 16 MB).
struct Spare {
    std::vector<uint8_t> buf;
    ~Spare();
};
thread_local Spare t_spare;
thread_local bool t_spare_gone = false;
Spare::~Spare() { t_spare_gone = true; }
constexpr size_t kSpareMax = size_t(16) << 20;
}  // namespace

void Raptor::release() {
    if (!t_spare_gone && c_.size() <= kSpareMax && c_.size() > t_spare.buf.size()) c_.swap(t_spare.buf);
    std::vector<uint8_t>().swap(c_);
    solved_ = false;
}

bool Raptor::solve() {
    if (solved_) return true;
    if (!fully_specified()) return false;
    run_data(true);
    solved_ = true;
    return true;
}

bool Raptor::recover(std::span<const uint32_t> esis, uint8_t* out) {
    if (solved_) {
        for (size_t i = 0; i < esis.size(); ++i) lt_encode(esis[i], out + i * width_);
        return true;
    }
    if (!fully_specified()) return false;
    // The pivot slots hold D' after the first pass (the pivots with the inactive columns taken
    // as zero) and the inactive slots their values. A pivot column is C_c = D'_c + (its bit row
    // over the inactive columns) . I, so an encoding symbol is the sum of the D' of its pivot
    // columns and of the inactive values selected by their bit rows and its own inactive
    // columns: about U/2 + 5 symbols each, where the second pass reads about 5 for every pivot.
    // The cheaper of the two is taken (few missing source symbols: the direct sums).
    thread_local std::vector<uint32_t> idx;
    std::vector<uint64_t> bits(esis.size() * wd_, 0);
    size_t direct_cost = 0, pass_cost = 0;
    for (size_t i = 0; i < esis.size(); ++i) {
        lt_walk(p_, esis[i], idx);
        pass_cost += idx.size();
        uint64_t* b = &bits[i * wd_];
        for (uint32_t c : idx) {
            if (col_state_[c] == kPivot) ++direct_cost;
            add_col(b, c);
        }
        size_t ones = 0;
        for (size_t w = 0; w < wd_; ++w) ones += size_t(__builtin_popcountll(b[w]));
        direct_cost += esis.size() >= 16 ? ones / 2 : ones;  // shared sums below
    }
    for (const Pivot& pv : pivots_) pass_cost += sparse_cols(pv.row).size();
    if (pass_cost < direct_cost) {
        run_data(true);
        solved_ = true;
        for (size_t i = 0; i < esis.size(); ++i) lt_encode(esis[i], out + i * width_);
        return true;
    }
    run_data(false);
    auto C = [&](uint32_t c) { return c_.data() + size_t(c) * stride_; };
    auto value = [&](size_t x) -> const uint8_t* { return C(inactive_[x]); };
    // With many outputs, the inactive values are taken 4 at a time: the sum of each subset of a
    // group of 4 that some output needs is made once (from a smaller subset's sum and one value),
    // and an output reads one sum per group instead of one value per set bit. The sums are
    // bounded by twice the outputs (memory within twice theirs).
    const size_t U = inactive_.size(), ngroups = (U + 3) / 4;
    const bool grouped = esis.size() >= 16;
    const size_t max_sums = grouped ? std::min(11 * ngroups, 2 * esis.size()) : 0;
    thread_local std::vector<uint8_t> sum_buf;
    if (sum_buf.size() < max_sums * stride_) sum_buf.resize(max_sums * stride_);
    std::vector<const uint8_t*> sums(grouped ? 16 * ngroups : 0, nullptr);
    size_t sums_made = 0;
    auto group_sum = [&](size_t g, uint32_t v) -> const uint8_t* {
        const uint8_t*& at_v = sums[16 * g + v];
        if (at_v) return at_v;
        // The set's bits from the lowest up, each sum made from the previous one.
        const uint8_t* prev = value(4 * g + size_t(__builtin_ctz(v)));
        for (uint32_t part = v & (v - 1), sofar = v & ~part; part; part &= part - 1) {
            sofar |= part & ~(part - 1);
            const uint8_t*& at = sums[16 * g + sofar];
            if (!at) {
                if (sums_made == max_sums) return nullptr;
                uint8_t* dst = sum_buf.data() + sums_made++ * stride_;
                const uint8_t* two[2] = {prev, value(4 * g + size_t(__builtin_ctz(part)))};
                raptorq::gf::xor_sum(dst, two, 2, false, width_);
                at = dst;
            }
            prev = at;
        }
        return prev;
    };
    std::vector<const uint8_t*> src;
    for (size_t i = 0; i < esis.size(); ++i) {
        lt_walk(p_, esis[i], idx);
        src.clear();
        for (uint32_t c : idx)
            if (col_state_[c] == kPivot) src.push_back(C(c));
        const uint64_t* b = &bits[i * wd_];
        if (grouped) {
            for (size_t g = 0; g < ngroups; ++g) {
                const uint32_t v = uint32_t(b[g / 16] >> (4 * (g % 16))) & 15;
                if (v == 0) continue;
                const uint8_t* sum = (v & (v - 1)) == 0 ? nullptr : group_sum(g, v);
                if (sum) {
                    src.push_back(sum);
                } else {
                    for (uint32_t x = v; x; x &= x - 1) src.push_back(value(4 * g + size_t(__builtin_ctz(x))));
                }
            }
        } else {
            for (size_t w = 0; w < wd_; ++w) {
                for (uint64_t v = b[w]; v; v &= v - 1) src.push_back(value(w * 64 + size_t(__builtin_ctzll(v))));
            }
        }
        raptorq::gf::xor_sum(out + i * width_, src.data(), src.size(), false, width_);
    }
    if (sum_buf.size() > kSpareMax) std::vector<uint8_t>().swap(sum_buf);
    return true;
}

void Raptor::run_data(bool all) {
    const uint32_t S = p_.S, H = p_.H, L = p_.L, KS = p_.K + p_.S;
    stride_ = std::max<size_t>(64, (width_ + 63) / 64 * 64);
    const size_t need = size_t(L) * stride_;
    if (c_.empty() && !t_spare_gone && t_spare.buf.size() >= need) c_.swap(t_spare.buf);
    if (c_.size() < need) c_.resize(need);
    auto C = [&](uint32_t c) { return c_.data() + size_t(c) * stride_; };
    // Each symbol is made as one sum: the row's received data (zero-extended to the stride when
    // shorter) and the listed symbols.
    std::vector<const uint8_t*> src;
    auto start = [&](uint8_t* dst, uint32_t row) -> bool {
        src.clear();
        if (row < S + H) return false;
        const auto d = symbols_[row - S - H].data;
        if (d.size() == stride_) {
            src.push_back(d.data());
            return false;
        }
        if (d.empty()) return false;
        std::memcpy(dst, d.data(), d.size());
        std::memset(dst + d.size(), 0, stride_ - d.size());
        return true;
    };
    auto finish = [&](uint8_t* dst, bool acc) { raptorq::gf::xor_sum(dst, src.data(), src.size(), acc, stride_); };

    // Pivots from the received data alone (inactive columns taken as zero).
    for (const Pivot& pv : pivots_) {
        uint8_t* dst = C(pv.col);
        const bool acc = start(dst, pv.row);
        for (uint32_t c : sparse_cols(pv.row)) {
            if (c != pv.col && col_state_[c] == kPivot) src.push_back(C(c));
        }
        finish(dst, acc);
    }

    // Right-hand sides of the half-symbol rows: row h sums the pivots j < K + S whose Gray value
    // has bit h (and column K + S + h when it is a pivot). Summed directly that is H' symbols
    // per pivot; grouped first by the low and by the high half of their Gray value, 2 per pivot
    // plus a sum over the groups per row.
    thread_local std::vector<uint8_t> work;
    const uint32_t lo = (H + 1) / 2, hi = H - lo;
    const size_t nb = (size_t(1) << lo) + (size_t(1) << hi);
    const uint64_t direct_cost = uint64_t(p_.H_prime) * KS;
    const uint64_t group_cost = 2 * uint64_t(KS) + lo * (uint64_t(1) << lo) / 2 + hi * (uint64_t(1) << hi) / 2;
    const bool grouped = group_cost < direct_cost && nb * stride_ <= (size_t(8) << 20);
    const size_t work_need = (size_t(H) + (grouped ? nb : 0)) * stride_;
    if (work.size() < work_need) work.resize(work_need);
    auto HD = [&](uint32_t h) { return work.data() + size_t(h) * stride_; };
    const uint32_t hmask = H >= 32 ? ~0u : (1u << H) - 1;
    if (grouped) {
        auto G = [&](size_t g) { return work.data() + (size_t(H) + g) * stride_; };
        const uint32_t lomask = (1u << lo) - 1;
        std::vector<uint32_t> first(nb + 1, 0), members;
        for (uint32_t j = 0; j < KS; ++j) {
            if (col_state_[j] != kPivot) continue;
            const uint32_t g = gray_[j] & hmask;
            ++first[(g & lomask) + 1];
            ++first[(size_t(1) << lo) + (g >> lo) + 1];
        }
        for (size_t g = 0; g < nb; ++g) first[g + 1] += first[g];
        members.resize(first[nb]);
        {
            std::vector<uint32_t> fill(first.begin(), first.end() - 1);
            for (uint32_t j = 0; j < KS; ++j) {
                if (col_state_[j] != kPivot) continue;
                const uint32_t g = gray_[j] & hmask;
                members[fill[g & lomask]++] = j;
                members[fill[(size_t(1) << lo) + (g >> lo)]++] = j;
            }
        }
        for (size_t g = 0; g < nb; ++g) {
            if (first[g] == first[g + 1]) continue;
            src.clear();
            for (uint32_t k = first[g]; k < first[g + 1]; ++k) src.push_back(C(members[k]));
            finish(G(g), false);
        }
        for (uint32_t h = 0; h < H; ++h) {
            src.clear();
            const bool low = h < lo;
            const size_t base = low ? 0 : size_t(1) << lo, count = size_t(1) << (low ? lo : hi);
            const uint32_t bit = low ? h : h - lo;
            for (size_t v = 0; v < count; ++v) {
                if ((v >> bit & 1) && first[base + v] != first[base + v + 1]) src.push_back(G(base + v));
            }
            if (col_state_[KS + h] == kPivot) src.push_back(C(KS + h));
            finish(HD(h), false);
        }
    } else {
        for (uint32_t h = 0; h < H; ++h) {
            src.clear();
            for (uint32_t j = 0; j < KS; ++j) {
                if (col_state_[j] == kPivot && (gray_[j] >> h & 1)) src.push_back(C(j));
            }
            if (col_state_[KS + h] == kPivot) src.push_back(C(KS + h));
            finish(HD(h), false);
        }
    }

    // The dense rows kept, each into the slot of the inactive column it solves (free until then):
    // right-hand side and forward reduction in one sum, then the back substitution.
    auto B = [&](uint32_t b) { return C(inactive_[basis_[b].col]); };
    for (uint32_t b = 0; b < basis_.size(); ++b) {
        const DenseRow& d = basis_[b];
        uint8_t* dst = B(b);
        bool acc = false;
        if (d.row >= S && d.row < S + H) {
            src.assign(1, HD(d.row - S));
        } else {
            acc = start(dst, d.row);
            for (uint32_t c : sparse_cols(d.row)) {
                if (col_state_[c] == kPivot) src.push_back(C(c));
            }
        }
        for (uint32_t k = d.fwd; k < d.fwd_end; ++k) src.push_back(B(dense_src_[k]));
        finish(dst, acc);
    }
    for (uint32_t b : back_order_) {
        const DenseRow& d = basis_[b];
        if (d.back == d.back_end) continue;
        src.clear();
        for (uint32_t k = d.back; k < d.back_end; ++k) src.push_back(B(dense_src_[k]));
        finish(B(b), true);
    }
    // Pivots again, now with the inactive columns known.
    for (const Pivot& pv : all ? std::span<const Pivot>(pivots_) : std::span<const Pivot>()) {
        uint8_t* dst = C(pv.col);
        const bool acc = start(dst, pv.row);
        for (uint32_t c : sparse_cols(pv.row)) {
            if (c != pv.col) src.push_back(C(c));
        }
        finish(dst, acc);
    }
    if (work.size() > kSpareMax) std::vector<uint8_t>().swap(work);
}

std::span<const uint8_t> Raptor::intermediate(uint32_t i) const {
    if (!solved_ || i >= p_.L) return {};
    return {c_.data() + size_t(i) * stride_, width_};
}

std::vector<uint8_t> Raptor::lt_encode(uint32_t X) const {
    std::vector<uint8_t> out(width_, 0);
    if (solved_) lt_encode(X, out.data());
    return out;
}

void Raptor::lt_encode(uint32_t X, uint8_t* out) const {
    if (!solved_) return;
    thread_local std::vector<uint32_t> idx;
    thread_local std::vector<const uint8_t*> src;
    lt_walk(p_, X, idx);
    src.clear();
    for (uint32_t i : idx) src.push_back(c_.data() + size_t(i) * stride_);
    raptorq::gf::xor_sum(out, src.data(), src.size(), false, width_);
}

}  // namespace raptor
