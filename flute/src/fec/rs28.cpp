#include "flute/src/fec/rs28.hpp"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace flute::rs28 {

namespace {

// Log and antilog tables of GF(2^8) over 0x11D for the scalar work of building matrices; the
// per-byte work runs on ISA-L.
struct Field {
    std::array<uint8_t, 512> exp{};
    std::array<uint8_t, 256> log{};
    Field() {
        unsigned x = 1;
        for (unsigned i = 0; i < 255; ++i) {
            exp[i] = uint8_t(x);
            log[x] = uint8_t(i);
            x <<= 1;
            if (x & 0x100) x ^= 0x11D;
        }
        for (unsigned i = 255; i < 512; ++i) exp[i] = exp[i - 255];
    }
    uint8_t mul(uint8_t a, uint8_t b) const { return (a && b) ? exp[log[a] + log[b]] : 0; }
    uint8_t inv(uint8_t a) const { return exp[255 - log[a]]; }  // a != 0
};

const Field& field() {
    static const Field f;
    return f;
}

// Evaluation point of ESI e: 0 for e = 0, alpha^(e-1) after.
uint8_t point(uint32_t e) { return e == 0 ? 0 : field().exp[(e - 1) % 255]; }

// Rows of the generator matrix for one k: G[e][j] = l_j(x_e), the Lagrange basis polynomials of
// the k source points evaluated at x_e. The denominators are shared by every row.
class Generator {
public:
    explicit Generator(uint32_t k) : k_(k), x_(k), w_inv_(k) {
        const Field& f = field();
        for (uint32_t j = 0; j < k; ++j) x_[j] = point(j);
        for (uint32_t j = 0; j < k; ++j) {
            uint8_t w = 1;
            for (uint32_t m = 0; m < k; ++m) {
                if (m != j) w = f.mul(w, uint8_t(x_[j] ^ x_[m]));
            }
            w_inv_[j] = f.inv(w);
        }
    }

    void row(uint32_t esi, uint8_t* out) const {
        std::fill(out, out + k_, 0);
        if (esi < k_) {
            out[esi] = 1;
            return;
        }
        const Field& f = field();
        const uint8_t xe = point(esi);
        uint8_t num = 1;
        for (uint32_t m = 0; m < k_; ++m) num = f.mul(num, uint8_t(xe ^ x_[m]));
        for (uint32_t j = 0; j < k_; ++j) out[j] = f.mul(f.mul(num, f.inv(uint8_t(xe ^ x_[j]))), w_inv_[j]);
    }

private:
    uint32_t k_;
    std::vector<uint8_t> x_, w_inv_;
};

// The generator of the last k used on this thread: blocks of one object share their k.
const Generator& generator(uint32_t k) {
    thread_local std::optional<std::pair<uint32_t, Generator>> last;
    if (!last || last->first != k) last.emplace(k, Generator(k));
    return last->second;
}

}  // namespace

std::vector<uint8_t> generator_row(uint32_t k, uint32_t esi) {
    std::vector<uint8_t> row(k, 0);
    if (k == 0 || k > kMaxSymbols || esi >= kMaxSymbols) return row;
    Generator(k).row(esi, row.data());
    return row;
}

void multiply(std::span<const uint8_t> coeffs, std::span<const uint8_t* const> in, std::span<uint8_t* const> out,
              size_t len) {
    if (out.empty() || in.empty() || len == 0) return;
    const int k = int(in.size());
    const int rows = int(out.size());
    std::vector<uint8_t> tables(size_t(32) * k * rows);
    ec_init_tables(k, rows, const_cast<uint8_t*>(coeffs.data()), tables.data());
    ec_encode_data(int(len), k, rows, tables.data(), const_cast<uint8_t**>(in.data()),
                   const_cast<uint8_t**>(out.data()));
}

bool encode(std::span<const uint8_t* const> source, std::span<uint8_t* const> parity, size_t len) {
    const size_t k = source.size();
    if (k == 0 || parity.empty() || k + parity.size() > kMaxSymbols || len > size_t(INT32_MAX)) return false;
    const Generator& gen = generator(uint32_t(k));
    std::vector<uint8_t> coeffs(parity.size() * k);
    for (size_t r = 0; r < parity.size(); ++r) gen.row(uint32_t(k + r), coeffs.data() + r * k);
    multiply(coeffs, source, parity, len);
    return true;
}

std::vector<uint8_t> decoding_rows(uint32_t k, std::span<const uint32_t> esis, std::span<const uint32_t> missing) {
    if (k == 0 || k > kMaxSymbols || esis.size() != k) return {};
    const Field& f = field();
    // Which points were received. The k + (256 - k) points of ESIs 0..255 are all of GF(2^8).
    std::array<uint8_t, kMaxSymbols> received{};
    for (const uint32_t e : esis) {
        if (e >= kMaxSymbols || received[point(e)]) return {};
        received[point(e)] = 1;
    }
    std::array<uint8_t, kMaxSymbols> wanted{};
    for (const uint32_t j : missing) {
        if (j >= k || received[point(j)] || wanted[j]) return {};
        wanted[j] = 1;
    }
    std::vector<uint8_t> in_set, out_set;  // received points, the others
    in_set.reserve(k);
    out_set.reserve(kMaxSymbols - k);
    for (uint32_t y = 0; y < kMaxSymbols; ++y) (received[y] ? in_set : out_set).push_back(uint8_t(y));
    // Sum of log(x + y) over y in `set`, y != x, modulo 255 (every factor is non-zero).
    const auto log_product = [&](uint8_t x, const std::vector<uint8_t>& set) {
        uint32_t sum = 0;
        for (const uint8_t y : set) {
            if (y != x) sum += f.log[uint8_t(x ^ y)];
        }
        return sum % 255;
    };
    // The product of (x + y) over every y != x of the field is the product of all non-zero
    // elements, 1; so a product over the received points is the inverse of the one over the
    // others, and the shorter of the two lists is walked.
    const bool direct = in_set.size() <= out_set.size();
    const auto log_over_received = [&](uint8_t x) {
        return direct ? log_product(x, in_set) : (255 - log_product(x, out_set)) % 255;
    };
    // Row j, column e: l_e(x_j) = prod over received r != e of (x_j + x_r) / (x_e + x_r)
    //                           = N_j / ((x_j + x_e) * W_e).
    std::vector<uint32_t> log_w(k);
    for (uint32_t i = 0; i < k; ++i) log_w[i] = log_over_received(point(esis[i]));
    std::vector<uint8_t> rows(missing.size() * k);
    for (size_t r = 0; r < missing.size(); ++r) {
        const uint8_t xj = point(missing[r]);
        const uint32_t log_n = log_over_received(xj) + 2 * 255;
        uint8_t* row = rows.data() + r * k;
        for (uint32_t i = 0; i < k; ++i) {
            row[i] = f.exp[(log_n - f.log[uint8_t(xj ^ point(esis[i]))] - log_w[i]) % 255];
        }
    }
    return rows;
}

namespace {

// ISA-L's expanded tables (32 bytes per coefficient) of one erasure pattern.
struct Pattern {
    uint32_t k = 0;
    std::vector<uint32_t> esis, missing;
    std::vector<uint8_t> tables;
};

// The decoding tables of the last few erasure patterns seen by this thread. Losses on a broadcast
// link repeat from block to block (the same packet positions filtered out, repair-only rounds,
// a receiver that always joins at the same point of a carousel), and with a repeated pattern a
// decode is then the byte work alone. Bounded: at most 8 patterns of at most 32 * 128 * 128
// bytes each (m * k <= 128 * 128 as m + k <= 256), so 4 MB per thread at worst.
const std::vector<uint8_t>* tables_for(uint32_t k, std::span<const uint32_t> esis, std::span<const uint32_t> missing) {
    constexpr size_t kPatterns = 8;
    thread_local std::vector<Pattern> cache;  // most recently used last
    for (size_t i = cache.size(); i-- > 0;) {
        Pattern& c = cache[i];
        if (c.k == k && std::ranges::equal(c.missing, missing) && std::ranges::equal(c.esis, esis)) {
            std::rotate(cache.begin() + std::ptrdiff_t(i), cache.begin() + std::ptrdiff_t(i) + 1, cache.end());
            return &cache.back().tables;
        }
    }
    std::vector<uint8_t> rows = decoding_rows(k, esis, missing);
    if (rows.empty()) return nullptr;
    if (cache.size() == kPatterns) cache.erase(cache.begin());
    Pattern& c = cache.emplace_back();
    c.k = k;
    c.esis.assign(esis.begin(), esis.end());
    c.missing.assign(missing.begin(), missing.end());
    c.tables.resize(size_t(32) * k * missing.size());
    ec_init_tables(int(k), int(missing.size()), rows.data(), c.tables.data());
    return &c.tables;
}

}  // namespace

bool reconstruct(uint32_t k, std::span<const uint32_t> esis, std::span<const uint8_t* const> symbols,
                 std::span<const uint32_t> missing, std::span<uint8_t* const> out, size_t len) {
    if (k == 0 || k > kMaxSymbols || esis.size() != k || symbols.size() != k || missing.size() != out.size() ||
        len > size_t(INT32_MAX)) {
        return false;
    }
    if (missing.empty()) return true;
    const std::vector<uint8_t>* tables = tables_for(k, esis, missing);
    if (!tables) return false;
    if (len == 0) return true;
    ec_encode_data(int(len), int(k), int(missing.size()), const_cast<uint8_t*>(tables->data()),
                   const_cast<uint8_t**>(symbols.data()), const_cast<uint8_t**>(out.data()));
    return true;
}

}  // namespace flute::rs28
