#include "raptor/src/raptorq/gf256.hpp"

#include <cstring>
#include <vector>

#include <immintrin.h>
#include <isa-l/erasure_code.h>
#include <isa-l/gf_vect_mul.h>

namespace raptor::raptorq::gf {
namespace {

// ISA-L's multiply-accumulate needs at least this many bytes.
constexpr size_t kVectorMin = 64;

struct Tables {
    uint8_t isal[256][32];      // gf_vect_mul_init tables per constant
    uint8_t product[256][256];  // product[c][x] = c * x for the scalar path
    Tables() {
        for (int c = 0; c < 256; ++c) {
            gf_vect_mul_init(static_cast<unsigned char>(c), isal[c]);
            for (int x = 0; x < 256; ++x)
                product[c][x] = mul(static_cast<uint8_t>(c), static_cast<uint8_t>(x));
        }
    }
};

const Tables& tabs() {
    static const Tables t;
    return t;
}

__attribute__((target("avx2"))) void add_avx2(uint8_t* dst, const uint8_t* src, size_t len) {
    size_t i = 0;
    for (; i + 128 <= len; i += 128) {
        auto* d = reinterpret_cast<__m256i*>(dst + i);
        const auto* s = reinterpret_cast<const __m256i*>(src + i);
        const __m256i a0 = _mm256_xor_si256(_mm256_loadu_si256(d), _mm256_loadu_si256(s));
        const __m256i a1 = _mm256_xor_si256(_mm256_loadu_si256(d + 1), _mm256_loadu_si256(s + 1));
        const __m256i a2 = _mm256_xor_si256(_mm256_loadu_si256(d + 2), _mm256_loadu_si256(s + 2));
        const __m256i a3 = _mm256_xor_si256(_mm256_loadu_si256(d + 3), _mm256_loadu_si256(s + 3));
        _mm256_storeu_si256(d, a0);
        _mm256_storeu_si256(d + 1, a1);
        _mm256_storeu_si256(d + 2, a2);
        _mm256_storeu_si256(d + 3, a3);
    }
    for (; i + 32 <= len; i += 32) {
        auto* d = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i))));
    }
    for (; i < len; ++i) dst[i] ^= src[i];
}

void add_portable(uint8_t* dst, const uint8_t* src, size_t len) {
    size_t i = 0;
    for (; i + 32 <= len; i += 32) {
        uint64_t a[4], b[4];
        std::memcpy(a, dst + i, 32);
        std::memcpy(b, src + i, 32);
        for (int k = 0; k < 4; ++k) a[k] ^= b[k];
        std::memcpy(dst + i, a, 32);
    }
    for (; i < len; ++i) dst[i] ^= src[i];
}

// dst = (acc ? dst : 0) ^ src[0] ^ ... ^ src[n-1], one pass over dst.
__attribute__((target("avx2"))) void xor_sum_avx2(uint8_t* dst, const uint8_t* const* src, size_t n, bool acc,
                                                  size_t len) {
    size_t i = 0;
    for (; i + 64 <= len; i += 64) {
        __m256i a0, a1;
        size_t j = 0;
        if (acc) {
            a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
            a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i + 32));
        } else {
            a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[0] + i));
            a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[0] + i + 32));
            j = 1;
        }
        for (; j < n; ++j) {
            a0 = _mm256_xor_si256(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[j] + i)));
            a1 = _mm256_xor_si256(a1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[j] + i + 32)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), a1);
    }
    for (; i < len; ++i) {
        uint8_t a = acc ? dst[i] : 0;
        for (size_t j = 0; j < n; ++j) a ^= src[j][i];
        dst[i] = a;
    }
}

void xor_sum_portable(uint8_t* dst, const uint8_t* const* src, size_t n, bool acc, size_t len) {
    if (!acc) std::memset(dst, 0, len);
    for (size_t j = 0; j < n; ++j) add_portable(dst, src[j], len);
}

// dst ^= c * src for short vectors (the dense solve's coefficient rows), on the 32-byte ISA-L
// table of c: products of the low nibbles, then of the high nibbles.
__attribute__((target("avx2"))) void mul_add_short_avx2(uint8_t* dst, const uint8_t* src, const uint8_t* tbl,
                                                        size_t len) {
    const __m256i lo_t = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tbl)));
    const __m256i hi_t = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tbl + 16)));
    const __m256i mask = _mm256_set1_epi8(0x0f);
    size_t i = 0;
    for (; i + 32 <= len; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i p = _mm256_xor_si256(_mm256_shuffle_epi8(lo_t, _mm256_and_si256(x, mask)),
                                           _mm256_shuffle_epi8(hi_t, _mm256_and_si256(_mm256_srli_epi64(x, 4), mask)));
        auto* d = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), p));
    }
    if (i < len) {
        alignas(32) uint8_t in[32] = {}, acc[32] = {};
        const size_t n = len - i;
        std::memcpy(in, src + i, n);
        std::memcpy(acc, dst + i, n);
        const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i p = _mm256_xor_si256(_mm256_shuffle_epi8(lo_t, _mm256_and_si256(x, mask)),
                                           _mm256_shuffle_epi8(hi_t, _mm256_and_si256(_mm256_srli_epi64(x, 4), mask)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(acc), _mm256_xor_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(acc)), p));
        std::memcpy(dst + i, acc, n);
    }
}

// dst ^= 2 * src (alpha, the step of the HDPC recurrence): a shift and a conditional reduction.
__attribute__((target("avx2"))) void mul2_add_avx2(uint8_t* dst, const uint8_t* src, size_t len) {
    const __m256i poly = _mm256_set1_epi8(0x1D);
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= len; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i top = _mm256_cmpgt_epi8(zero, x);  // high bit set
        const __m256i p = _mm256_xor_si256(_mm256_add_epi8(x, x), _mm256_and_si256(top, poly));
        auto* d = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), p));
    }
    for (; i < len; ++i) {
        const uint8_t x = src[i];
        dst[i] ^= static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1D : 0));
    }
}

using AddFn = void (*)(uint8_t*, const uint8_t*, size_t);
using XorSumFn = void (*)(uint8_t*, const uint8_t* const*, size_t, bool, size_t);
const bool kAvx2 = __builtin_cpu_supports("avx2");
const AddFn add_impl = kAvx2 ? add_avx2 : add_portable;
const XorSumFn xor_sum_impl = kAvx2 ? xor_sum_avx2 : xor_sum_portable;

}  // namespace

void add(uint8_t* dst, const uint8_t* src, size_t len) { add_impl(dst, src, len); }

void xor_sum(uint8_t* dst, const uint8_t* const* src, size_t n, bool acc, size_t len) {
    if (n == 0) {
        if (!acc) std::memset(dst, 0, len);
        return;
    }
    xor_sum_impl(dst, src, n, acc, len);
}

void mul_add(uint8_t* dst, const uint8_t* src, uint8_t c, size_t len) {
    if (c == 0) return;
    if (c == 1) {
        add(dst, src, len);
        return;
    }
    if (c == 2 && kAvx2) {
        mul2_add_avx2(dst, src, len);
        return;
    }
    const Tables& t = tabs();
    if (len >= kVectorMin && len <= static_cast<size_t>(INT32_MAX)) {
        gf_vect_mad(static_cast<int>(len), 1, 0, const_cast<unsigned char*>(t.isal[c]),
                    const_cast<unsigned char*>(src), dst);
        return;
    }
    if (kAvx2 && len >= 8) {
        mul_add_short_avx2(dst, src, t.isal[c], len);
        return;
    }
    const uint8_t* row = t.product[c];
    for (size_t i = 0; i < len; ++i) dst[i] ^= row[src[i]];
}

void dot_add(uint8_t* dst, const uint8_t* const* src, const uint8_t* coef, size_t n, size_t len) {
    if (n == 0) return;
    if (len < kVectorMin || len > static_cast<size_t>(INT32_MAX) || n > static_cast<size_t>(INT32_MAX / 32)) {
        for (size_t i = 0; i < n; ++i) mul_add(dst, src[i], coef[i], len);
        return;
    }
    thread_local std::vector<uint8_t> tbls, tmp;
    tbls.resize(32 * n);
    tmp.resize(len);
    const Tables& t = tabs();
    for (size_t i = 0; i < n; ++i) std::memcpy(&tbls[32 * i], t.isal[coef[i]], 32);
    gf_vect_dot_prod(static_cast<int>(len), static_cast<int>(n), tbls.data(),
                     const_cast<unsigned char**>(src), tmp.data());
    add(dst, tmp.data(), len);
}

void scale(uint8_t* dst, uint8_t c, size_t len) {
    if (c == 1) return;
    if (c == 0) {
        std::memset(dst, 0, len);
        return;
    }
    const uint8_t* row = tabs().product[c];
    for (size_t i = 0; i < len; ++i) dst[i] = row[dst[i]];
}

}  // namespace raptor::raptorq::gf
