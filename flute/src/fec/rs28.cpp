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

bool reconstruct(uint32_t k, std::span<const uint32_t> esis, std::span<const uint8_t* const> symbols,
                 std::span<const uint32_t> missing, std::span<uint8_t* const> out, size_t len) {
    if (k == 0 || k > kMaxSymbols || esis.size() != k || symbols.size() != k || missing.size() != out.size() ||
        len > size_t(INT32_MAX)) {
        return false;
    }
    const size_t m = missing.size();
    if (m == 0) return true;
    // Which source symbols are missing, and where they are in `missing`.
    std::vector<int> slot(k, -1);
    for (size_t i = 0; i < m; ++i) {
        if (missing[i] >= k || slot[missing[i]] != -1) return false;
        slot[missing[i]] = int(i);
    }
    std::vector<uint8_t> seen(kMaxSymbols, 0);
    std::vector<const uint8_t*> repair, known;
    std::vector<uint32_t> repair_esi, known_esi;
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t e = esis[i];
        if (e >= kMaxSymbols || seen[e]) return false;
        seen[e] = 1;
        if (e < k) {
            if (slot[e] != -1) return false;  // listed as both received and missing
            known.push_back(symbols[i]);
            known_esi.push_back(e);
        } else {
            repair.push_back(symbols[i]);
            repair_esi.push_back(e);
        }
    }
    if (repair.size() != m) return false;

    const Generator& gen = generator(k);
    std::vector<uint8_t> row(k);
    // a = G[repair][missing] (m x m); b = G[repair][known] (m x (k - m)).
    const size_t nk = known.size();
    std::vector<uint8_t> a(m * m), b(m * nk);
    for (size_t r = 0; r < m; ++r) {
        gen.row(repair_esi[r], row.data());
        for (size_t c = 0; c < m; ++c) a[r * m + c] = row[missing[c]];
        for (size_t c = 0; c < nk; ++c) b[r * nk + c] = row[known_esi[c]];
    }
    std::vector<uint8_t> a_inv(m * m);
    if (gf_invert_matrix(a.data(), a_inv.data(), int(m)) != 0) return false;

    // y' = the repair symbols minus the known source symbols' share; then missing = a^-1 * y'.
    std::vector<const uint8_t*> y(repair);
    std::vector<uint8_t> tmp;
    if (nk > 0) {
        tmp.resize(m * len);
        std::vector<uint8_t*> tmp_ptr(m);
        for (size_t r = 0; r < m; ++r) tmp_ptr[r] = tmp.data() + r * len;
        multiply(b, known, tmp_ptr, len);
        for (size_t r = 0; r < m; ++r) {
            uint8_t* t = tmp_ptr[r];
            const uint8_t* src = repair[r];
            for (size_t i = 0; i < len; ++i) t[i] ^= src[i];
            y[r] = t;
        }
    }
    multiply(a_inv, y, out, len);
    return true;
}

}  // namespace flute::rs28
