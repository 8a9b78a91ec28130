/*
 * Adds, scales and combines byte vectors over GF(2^8), where addition is XOR and doubling reduces
 * with 0x1D. The public functions at the end filter out trivial and out-of-range arguments, then
 * hand over to an AVX-512, AVX2, ISA-L or plain C++ kernel according to CPU features and vector
 * length. The kernels behind one operation must agree byte for byte, since the choice between them
 * differs from machine to machine. Multiplication by a general constant reads lookup tables that
 * are built once and only read afterwards. Vectors need no alignment, because the kernels use
 * unaligned loads and stores on caller memory.
 */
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

// Holds 72 KiB in total: 8 KiB of ISA-L tables and 64 KiB of full products. Both are indexed by
// the constant first, so one multiplication by c stays within a single row.
struct Tables {
    uint8_t isal[256][32];      // gf_vect_mul_init tables per constant
    uint8_t product[256][256];  // product[c][x] = c * x for the scalar path
    Tables() {
        // The counters are int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int c = 0; c < 256; ++c) {
            gf_vect_mul_init(static_cast<unsigned char>(c), isal[c]);
            for (int x = 0; x < 256; ++x)
                product[c][x] = mul(static_cast<uint8_t>(c), static_cast<uint8_t>(x));
        }
    }
};

// The function-local static is built on the first call, and C++ guarantees that concurrent first
// calls construct it only once. Later calls only return the reference.
const Tables& tabs() {
    static const Tables t;
    return t;
}

// Sets dst ^= src in steps of 128 bytes, then 32, then 1. For len = 200 that is one large step,
// two 32-byte steps and 8 single bytes, so nothing past len is touched.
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
        // Copying through local words with memcpy avoids the alignment and aliasing rules that a
        // cast to uint64_t* would break.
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
            // Without acc the sum starts from src[0] and dst is not read, so this branch needs n
            // >= 1. xor_sum handles n = 0 before it gets here.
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
    // The tail starts from 0 rather than from src[0], which is why its inner loop begins at j = 0
    // in both modes.
    for (; i < len; ++i) {
        uint8_t a = acc ? dst[i] : 0;
        for (size_t j = 0; j < n; ++j) a ^= src[j][i];
        dst[i] = a;
    }
}

// The same on 512-bit vectors, 256 bytes per step: four independent accumulators keep more
// loads in flight.
#define SK_LD512(p) _mm512_loadu_si512(reinterpret_cast<const void*>(p))
__attribute__((target("avx512f"))) void xor_sum_avx512(uint8_t* dst, const uint8_t* const* src, size_t n, bool acc,
                                                       size_t len) {
    size_t i = 0;
    for (; i + 256 <= len; i += 256) {
        __m512i a0, a1, a2, a3;
        size_t j = 0;
        // Seeding from either dst or src[0] lets one loop serve both modes; j = 1 then keeps
        // src[0] from being added twice, which would cancel it.
        const uint8_t* first = acc ? dst : src[0];
        a0 = SK_LD512(first + i);
        a1 = SK_LD512(first + i + 64);
        a2 = SK_LD512(first + i + 128);
        a3 = SK_LD512(first + i + 192);
        if (!acc) j = 1;
        for (; j < n; ++j) {
            const uint8_t* s = src[j] + i;
            a0 = _mm512_xor_si512(a0, SK_LD512(s));
            a1 = _mm512_xor_si512(a1, SK_LD512(s + 64));
            a2 = _mm512_xor_si512(a2, SK_LD512(s + 128));
            a3 = _mm512_xor_si512(a3, SK_LD512(s + 192));
        }
        _mm512_storeu_si512(reinterpret_cast<void*>(dst + i), a0);
        _mm512_storeu_si512(reinterpret_cast<void*>(dst + i + 64), a1);
        _mm512_storeu_si512(reinterpret_cast<void*>(dst + i + 128), a2);
        _mm512_storeu_si512(reinterpret_cast<void*>(dst + i + 192), a3);
    }
    // At most three 64-byte steps remain here, then at most 63 single bytes. For len = 400: 256,
    // then 2 * 64, then 16 bytes.
    for (; i + 64 <= len; i += 64) {
        __m512i a0;
        size_t j = 0;
        if (acc) {
            a0 = SK_LD512(dst + i);
        } else {
            a0 = SK_LD512(src[0] + i);
            j = 1;
        }
        for (; j < n; ++j) a0 = _mm512_xor_si512(a0, SK_LD512(src[j] + i));
        _mm512_storeu_si512(reinterpret_cast<void*>(dst + i), a0);
    }
    for (; i < len; ++i) {
        uint8_t a = acc ? dst[i] : 0;
        for (size_t j = 0; j < n; ++j) a ^= src[j][i];
        dst[i] = a;
    }
}

#undef SK_LD512

// Clears dst first and then adds one source at a time, so without acc dst must not overlap a
// source: its bytes would be gone before they are read.
void xor_sum_portable(uint8_t* dst, const uint8_t* const* src, size_t n, bool acc, size_t len) {
    if (!acc) std::memset(dst, 0, len);
    for (size_t j = 0; j < n; ++j) add_portable(dst, src[j], len);
}

// dst ^= c * src for short vectors (the dense solve's coefficient rows), on the 32-byte ISA-L
// table of c: products of the low nibbles, then of the high nibbles.
__attribute__((target("avx2"))) void mul_add_short_avx2(uint8_t* dst, const uint8_t* src, const uint8_t* tbl,
                                                        size_t len) {
    // The byte shuffle looks up within each 128-bit lane separately, so each 16-entry table is
    // copied into both lanes.
    const __m256i lo_t = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tbl)));
    const __m256i hi_t = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tbl + 16)));
    const __m256i mask = _mm256_set1_epi8(0x0f);
    size_t i = 0;
    for (; i + 32 <= len; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        // Multiplication distributes over XOR, so c * x is the product of the low nibble plus that
        // of the high one: x = 0xA7 reads entry 7 of lo_t and entry 10 of hi_t. The shift works on
        // 64-bit words and drags in bits of the neighbouring byte, which the mask removes.
        const __m256i p = _mm256_xor_si256(_mm256_shuffle_epi8(lo_t, _mm256_and_si256(x, mask)),
                                           _mm256_shuffle_epi8(hi_t, _mm256_and_si256(_mm256_srli_epi64(x, 4), mask)));
        auto* d = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), p));
    }
    // The last 1 to 31 bytes go through zero-filled buffers, so a full vector can be processed
    // without reading or writing beyond len. Only n bytes are copied back.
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
        // Adding x to itself shifts each byte left by one and drops the carry; bytes that had the
        // high bit set then get 0x1D. For x = 0x90 the shift gives 0x20 and the result is 0x3D.
        const __m256i p = _mm256_xor_si256(_mm256_add_epi8(x, x), _mm256_and_si256(top, poly));
        auto* d = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), p));
    }
    for (; i < len; ++i) {
        const uint8_t x = src[i];
        dst[i] ^= static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1D : 0));
    }
}

// Performs g = 2 * g ^ src, then adds the new g to h1 and h2. The value carries over between calls
// as in Horner's scheme: from g = 0, sources a, b, c leave a, then 2a ^ b, then 4a ^ 2b ^ c, so
// the call order matters. A null src counts as zero, and a null h1 or h2 is skipped. If h1 and h2
// are the same vector, the two additions cancel.
__attribute__((target("avx2"))) void hdpc_step_avx2(uint8_t* g, const uint8_t* src, uint8_t* h1, uint8_t* h2,
                                                    size_t len) {
    const __m256i poly = _mm256_set1_epi8(0x1D);
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= len; i += 32) {
        auto* gp = reinterpret_cast<__m256i*>(g + i);
        const __m256i x = _mm256_loadu_si256(gp);
        __m256i y = _mm256_xor_si256(_mm256_add_epi8(x, x), _mm256_and_si256(_mm256_cmpgt_epi8(zero, x), poly));
        if (src) y = _mm256_xor_si256(y, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
        _mm256_storeu_si256(gp, y);
        if (h1) {
            auto* p = reinterpret_cast<__m256i*>(h1 + i);
            _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), y));
        }
        if (h2) {
            auto* p = reinterpret_cast<__m256i*>(h2 + i);
            _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), y));
        }
    }
    for (; i < len; ++i) {
        const uint8_t x = g[i];
        uint8_t y = static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1D : 0));
        if (src) y ^= src[i];
        g[i] = y;
        if (h1) h1[i] ^= y;
        if (h2) h2[i] ^= y;
    }
}

__attribute__((target("avx512f,avx512bw"))) void hdpc_step_avx512(uint8_t* g, const uint8_t* src, uint8_t* h1,
                                                                  uint8_t* h2, size_t len) {
    const __m512i poly = _mm512_set1_epi8(0x1D);
    size_t i = 0;
    for (; i + 64 <= len; i += 64) {
        const __m512i x = _mm512_loadu_si512(reinterpret_cast<const void*>(g + i));
        // The mask collects the high bit of each byte, so the reduction constant lands only in
        // bytes that overflow when doubled. These byte-wise operations are what require AVX-512BW
        // on top of the base set.
        __m512i y = _mm512_xor_si512(_mm512_add_epi8(x, x), _mm512_maskz_mov_epi8(_mm512_movepi8_mask(x), poly));
        if (src) y = _mm512_xor_si512(y, _mm512_loadu_si512(reinterpret_cast<const void*>(src + i)));
        _mm512_storeu_si512(reinterpret_cast<void*>(g + i), y);
        if (h1) {
            void* p = h1 + i;
            _mm512_storeu_si512(p, _mm512_xor_si512(_mm512_loadu_si512(p), y));
        }
        if (h2) {
            void* p = h2 + i;
            _mm512_storeu_si512(p, _mm512_xor_si512(_mm512_loadu_si512(p), y));
        }
    }
    // Null pointers are passed on as null: adding i to them would make them look like real vectors
    // to the tail kernel.
    if (i < len) hdpc_step_avx2(g + i, src ? src + i : nullptr, h1 ? h1 + i : nullptr, h2 ? h2 + i : nullptr, len - i);
}

void hdpc_step_portable(uint8_t* g, const uint8_t* src, uint8_t* h1, uint8_t* h2, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        const uint8_t x = g[i];
        uint8_t y = static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1D : 0));
        if (src) y ^= src[i];
        g[i] = y;
        if (h1) h1[i] ^= y;
        if (h2) h2[i] ^= y;
    }
}

using AddFn = void (*)(uint8_t*, const uint8_t*, size_t);
using XorSumFn = void (*)(uint8_t*, const uint8_t* const*, size_t, bool, size_t);
// Initialisation runs in the order written, so each flag must stay above the flags and function
// pointers that read it.
const bool kAvx2 = __builtin_cpu_supports("avx2");
const AddFn add_impl = kAvx2 ? add_avx2 : add_portable;
const bool kAvx512 = __builtin_cpu_supports("avx512f");
// Kept apart from kAvx512 because xor_sum_avx512 needs only the base set, while hdpc_step_avx512
// also needs the byte instructions.
const bool kAvx512bw = kAvx512 && __builtin_cpu_supports("avx512bw");
const XorSumFn xor_sum_impl = kAvx512 ? xor_sum_avx512 : kAvx2 ? xor_sum_avx2 : xor_sum_portable;

}  // namespace

void add(uint8_t* dst, const uint8_t* src, size_t len) { add_impl(dst, src, len); }

void xor_sum(uint8_t* dst, const uint8_t* const* src, size_t n, bool acc, size_t len) {
    // An empty sum is zero: dst is cleared without acc and left alone with it. The kernels rely on
    // this, as they may read src[0] unconditionally.
    if (n == 0) {
        if (!acc) std::memset(dst, 0, len);
        return;
    }
    xor_sum_impl(dst, src, n, acc, len);
}

// Sets dst ^= c * src, trying the cheapest route first. Constants 0 and 1, and 2 with AVX2, return
// before the tables are needed.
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
    // ISA-L takes the length as an int, hence the upper bound before the cast.
    if (len >= kVectorMin && len <= static_cast<size_t>(INT32_MAX)) {
        gf_vect_mad(static_cast<int>(len), 1, 0, const_cast<unsigned char*>(t.isal[c]),
                    const_cast<unsigned char*>(src), dst);
        return;
    }
    // With AVX2 this takes lengths 8 to 63, and also those above INT32_MAX, which its size_t
    // counter can handle. What is left goes through the product row byte by byte.
    if (kAvx2 && len >= 8) {
        mul_add_short_avx2(dst, src, t.isal[c], len);
        return;
    }
    const uint8_t* row = t.product[c];
    for (size_t i = 0; i < len; ++i) dst[i] ^= row[src[i]];
}

void hdpc_step(uint8_t* g, const uint8_t* src, uint8_t* h1, uint8_t* h2, size_t len) {
    if (kAvx512bw) {
        hdpc_step_avx512(g, src, h1, h2, len);
    } else if (kAvx2) {
        hdpc_step_avx2(g, src, h1, h2, len);
    } else {
        hdpc_step_portable(g, src, h1, h2, len);
    }
}

// Sets dst ^= the sum of coef[i] * src[i]. Short or oversized input falls back to one mul_add per
// source, which gives the same result. The bound on n keeps the table size, 32 * n, within an int.
void dot_add(uint8_t* dst, const uint8_t* const* src, const uint8_t* coef, size_t n, size_t len) {
    if (n == 0) return;
    if (len < kVectorMin || len > static_cast<size_t>(INT32_MAX) || n > static_cast<size_t>(INT32_MAX / 32)) {
        for (size_t i = 0; i < n; ++i) mul_add(dst, src[i], coef[i], len);
        return;
    }
    // The scratch buffers are per thread, so parallel calls do not share them, and they keep their
    // capacity so repeated calls of similar size do not allocate.
    thread_local std::vector<uint8_t> tbls, tmp;
    tbls.resize(32 * n);
    tmp.resize(len);
    const Tables& t = tabs();
    // The tables must follow the order of the sources, 32 bytes each: the one for src[2] starts at
    // byte 64.
    for (size_t i = 0; i < n; ++i) std::memcpy(&tbls[32 * i], t.isal[coef[i]], 32);
    // The ISA-L product overwrites its output, so it goes to tmp and is added to dst afterwards.
    // Writing straight to dst would lose the old contents.
    gf_vect_dot_prod(static_cast<int>(len), static_cast<int>(n), tbls.data(),
                     const_cast<unsigned char**>(src), tmp.data());
    add(dst, tmp.data(), len);
}

// Multiplies dst by c in place. The cases 1 and 0 avoid the lookup; other constants map each byte
// through the row product[c], whatever the length.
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
