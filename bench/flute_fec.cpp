// FEC layer decoding speed, as a FLUTE receiver runs it (a fresh decoder per block, every
// received symbol pushed, i.e. copied, then decoded), against baselines measured in the same
// process so that both see the same machine load:
//   - Reed-Solomon GF(2^8): "x_bare" = decode time / time of the bare repair of the same erasures,
//     ISA-L's ec_init_tables + ec_encode_data of the missing rows over the K surviving symbols on
//     buffers allocated in advance (BM_RSRepairBare runs it alone). Goal: within 1.5x. The
//     decoder keeps the tables of the last few erasure patterns; BM_RSDecodeFreshPattern shows a
//     block whose pattern is new.
//   - RaptorQ (RFC 6330) and Raptor (RFC 5053), K = 1000, T = 1024, 10% of the source symbols lost
//     and replaced by repair symbols: "x_memcpy" = decode time / one memcpy of the K*T bytes.
//     Goals: RaptorQ within 30x, Raptor within 40x.
// Ratios: mean block time / best baseline time; "..._best" = best block time / best baseline
// time, the steadier figure on a busy machine. Encoders are measured too (RS, for reference).
#include <benchmark/benchmark.h>

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "bench/memcpy_baseline.hpp"
#include "common/src/log.hpp"
#include "flute/src/fec/raptorcodec.hpp"
#include "flute/src/fec/raptorqcodec.hpp"
#include "flute/src/fec/rs28.hpp"
#include "flute/src/fec/rscodec.hpp"
#include "raptor/src/raptor5053/codec.hpp"

namespace {

using bench::BM_Memcpy;
using bench::Clock;
using bench::memcpy_seconds;
using bench::random_bytes;

void quiet() { common::log::set_filter("warn"); }

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Times every iteration of the loop; mean and best per block.
struct Timer {
    double total = 0, best = 1e9;
    size_t n = 0;
    template <class F>
    void run(benchmark::State& state, F&& body) {
        for (auto _ : state) {
            const auto t0 = Clock::now();
            body();
            const double s = seconds_since(t0);
            total += s;
            best = std::min(best, s);
            ++n;
        }
    }
    double mean() const { return n ? total / double(n) : 0; }
};

void report(benchmark::State& state, const Timer& t, size_t bytes, const char* name, double base_best) {
    state.SetBytesProcessed(int64_t(bytes * t.n));
    state.counters["us_per_block"] = t.mean() * 1e6;
    state.counters[name] = t.mean() / base_best;
    state.counters[std::string(name) + "_best"] = t.best / base_best;
}

// One RS erasure case: the first `lost` source symbols are lost, the K symbols after them (the
// remaining source symbols, then `lost` repair symbols) survive.

struct RsData {
    uint32_t K, P, T, lost;
    flute::FecShards shards;
    std::vector<uint32_t> esis, missing;
    std::vector<uint8_t> rows;  // decoding rows of the missing symbols over the surviving ones

    RsData(uint32_t k, uint32_t p, uint32_t t, uint32_t l) : K(k), P(p), T(t), lost(l) {
        const auto block = random_bytes(size_t(K) * T, 3);
        shards = std::move(*(*flute::RSGalois8Codec::create(K, P, T))->encode(block));
        for (uint32_t e = lost; e < K + lost; ++e) esis.push_back(e);
        for (uint32_t e = 0; e < lost; ++e) missing.push_back(e);
        rows = flute::rs28::decoding_rows(K, esis, missing);
    }
};

// The bare repair: ec_init_tables + ec_encode_data on buffers made in advance.
struct BareRepair {
    const RsData& d;
    std::vector<uint8_t> tables;
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t*> in_ptr, out_ptr;

    explicit BareRepair(const RsData& data) : d(data), tables(size_t(32) * d.K * std::max(1u, d.lost)) {
        for (uint32_t e : d.esis) in_ptr.push_back(const_cast<uint8_t*>(d.shards[e]->data().data()));
        for (uint32_t i = 0; i < d.lost; ++i) out.emplace_back(d.T);
        for (auto& o : out) out_ptr.push_back(o.data());
    }
    void run() {
        const int m = int(d.lost);
        ec_init_tables(int(d.K), m, const_cast<uint8_t*>(d.rows.data()), tables.data());
        ec_encode_data(int(d.T), int(d.K), m, tables.data(), in_ptr.data(), out_ptr.data());
        benchmark::DoNotOptimize(out_ptr[0][0]);
    }
    // Best of 30 rounds of the mean of 10 runs.
    double best_seconds() {
        run();
        double best = 1e9;
        for (int round = 0; round < 30; ++round) {
            const auto t0 = Clock::now();
            for (int i = 0; i < 10; ++i) run();
            best = std::min(best, seconds_since(t0) / 10);
        }
        return best;
    }
};

// Args: K, P, T, lost.
void BM_RSRepairBare(benchmark::State& state) {
    const RsData d(uint32_t(state.range(0)), uint32_t(state.range(1)), uint32_t(state.range(2)),
                   uint32_t(state.range(3)));
    BareRepair bare(d);
    Timer t;
    t.run(state, [&] { bare.run(); });
    state.SetBytesProcessed(int64_t(size_t(d.K) * d.T * t.n));
    state.counters["us_per_block"] = t.mean() * 1e6;
}

// Args: K, P, T, lost. A fresh decoder per block, the K surviving symbols pushed, decoded.
void BM_RSDecode(benchmark::State& state) {
    quiet();
    const RsData d(uint32_t(state.range(0)), uint32_t(state.range(1)), uint32_t(state.range(2)),
                   uint32_t(state.range(3)));
    Timer t;
    t.run(state, [&] {
        auto dec = std::move(*flute::RSGalois8Codec::create(d.K, d.P, d.T));
        for (uint32_t e : d.esis) dec->push_symbol(d.shards[e]->data(), e);
        if (!dec->decode()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dec->source_block());
    });
    if (d.lost > 0) {
        BareRepair bare(d);
        report(state, t, size_t(d.K) * d.T, "x_bare", bare.best_seconds());
    } else {
        report(state, t, size_t(d.K) * d.T, "x_memcpy", memcpy_seconds(size_t(d.K) * d.T));
    }
}

// Args: K, P, T, lost. As BM_RSDecode, but every block loses other symbols (16 patterns in turn,
// more than the decoder keeps), so that the decoding rows are computed for every block.
void BM_RSDecodeFreshPattern(benchmark::State& state) {
    quiet();
    const RsData d(uint32_t(state.range(0)), uint32_t(state.range(1)), uint32_t(state.range(2)),
                   uint32_t(state.range(3)));
    std::vector<std::vector<uint32_t>> patterns;  // surviving ESIs
    for (uint32_t q = 0; q < 16; ++q) {
        std::vector<uint8_t> lost(d.K, 0);
        for (uint32_t i = 0; i < d.lost; ++i) lost[(q + 3 * i) % d.K] = 1;
        std::vector<uint32_t> esis;
        for (uint32_t e = 0; e < d.K; ++e)
            if (!lost[e]) esis.push_back(e);
        for (uint32_t e = d.K; esis.size() < d.K; ++e) esis.push_back(e);
        patterns.push_back(std::move(esis));
    }
    size_t next = 0;
    Timer t;
    t.run(state, [&] {
        const auto& esis = patterns[next++ % patterns.size()];
        auto dec = std::move(*flute::RSGalois8Codec::create(d.K, d.P, d.T));
        for (uint32_t e : esis) dec->push_symbol(d.shards[e]->data(), e);
        if (!dec->decode()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dec->source_block());
    });
    BareRepair bare(d);
    report(state, t, size_t(d.K) * d.T, "x_bare", bare.best_seconds());
}

// Args: K, P, T.
void BM_RSEncode(benchmark::State& state) {
    quiet();
    const uint32_t K = uint32_t(state.range(0)), P = uint32_t(state.range(1)), T = uint32_t(state.range(2));
    const auto block = random_bytes(size_t(K) * T, 2);
    auto codec = std::move(*flute::RSGalois8Codec::create(K, P, T));
    Timer t;
    t.run(state, [&] { benchmark::DoNotOptimize(codec->encode(block)); });
    report(state, t, size_t(K) * T, "x_memcpy", memcpy_seconds(size_t(K) * T));
}

// Symbols a receiver sees when 10% of the source symbols are lost (spread at random) and repair
// symbols follow the source ones: all pushed to a fresh decoder, which decodes when it can.
struct LossPattern {
    std::vector<uint32_t> esis;
    LossPattern(uint32_t K, uint32_t extra) {
        std::vector<uint32_t> src(K);
        std::iota(src.begin(), src.end(), 0u);
        std::mt19937 rng(4);
        std::shuffle(src.begin(), src.end(), rng);
        src.resize(K - K / 10);
        std::sort(src.begin(), src.end());
        esis = src;
        for (uint32_t e = K; e < K + K / 10 + extra; ++e) esis.push_back(e);
    }
};

// Args: K, T.
void BM_RaptorQDecode(benchmark::State& state) {
    quiet();
    const uint32_t K = uint32_t(state.range(0));
    const uint16_t T = uint16_t(state.range(1));
    const auto block = random_bytes(size_t(K) * T, 4);
    auto enc = std::move(*flute::RaptorQEncoder::create(K, K / 10 + 16, T, 1, 4));
    auto shards = std::move(*enc->encode(block));
    const LossPattern loss(K, 16);
    Timer t;
    t.run(state, [&] {
        auto dec = std::move(*flute::RaptorQDecoder::create(0, K, T, 1, 4));
        for (uint32_t e : loss.esis) {
            dec->push_symbol(shards[e]->data(), e);
            if (dec->can_decode()) break;
        }
        if (!dec->decode()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dec->source_block());
    });
    report(state, t, size_t(K) * T, "x_memcpy", memcpy_seconds(size_t(K) * T));
}

// Args: K, T. RFC 5053 layout (K symbols of T bytes).
void BM_RaptorDecode(benchmark::State& state) {
    quiet();
    const uint32_t K = uint32_t(state.range(0));
    const uint16_t T = uint16_t(state.range(1));
    const auto block = random_bytes(size_t(K) * T, 5);
    auto enc = *raptor::SourceBlockEncoder::create_rfc5053(block, T);
    const LossPattern loss(K, 16);
    std::vector<std::vector<uint8_t>> symbols(K + K / 10 + 16);
    for (uint32_t e : loss.esis) symbols[e] = enc.fountain(e);
    Timer t;
    t.run(state, [&] {
        auto dec = std::move(*flute::RaptorDecoder::create(K, block.size(), {}, T));
        for (uint32_t e : loss.esis) {
            dec->push_symbol(symbols[e], e);
            if (dec->can_decode()) break;
        }
        if (!dec->decode()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dec->source_block());
    });
    report(state, t, size_t(K) * T, "x_memcpy", memcpy_seconds(size_t(K) * T));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Args({200, 1024})->Args({1000, 1024});
BENCHMARK(BM_RSRepairBare)->Args({200, 55, 1024, 55})->Args({200, 55, 1024, 5})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RSDecode)
    ->Args({200, 55, 1024, 55})
    ->Args({200, 55, 1024, 5})
    ->Args({200, 55, 1024, 0})
    ->Args({100, 20, 1024, 20})
    ->Args({20, 5, 1024, 5})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RSDecodeFreshPattern)->Args({200, 55, 1024, 55})->Args({200, 55, 1024, 5})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RSEncode)->Args({200, 55, 1024})->Args({20, 5, 1024})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaptorQDecode)->Args({1000, 1024})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaptorDecode)->Args({1000, 1024})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
