// RaptorQ block encoder and decoder throughput (K = 1000, T = 1024 by default), with the ratio
// to a memcpy of the same K*T bytes measured in the same process.
//
// Counters: "x_memcpy" = mean time per block / best time of one memcpy of the block;
// "x_memcpy_best" = best block time / best memcpy time, the steadier figure on a busy machine;
// bytes_per_second counts the K*T source bytes per block. BM_DecodeLoss10 at K = 1000 is the case
// bench_flute_fec's BM_RaptorQDecode measures through the FLUTE decoder (goal: within 30x);
// BM_DecodeRepairOnly, where every source symbol must be rebuilt, costs about twice as much.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "raptor/src/raptorq.hpp"
#include "bench/memcpy_baseline.hpp"

namespace rq = raptor::raptorq;

namespace {

using bench::BM_Memcpy;
using bench::memcpy_seconds;
using bench::random_bytes;

void finish(benchmark::State& state, size_t bytes, double seconds, double best, size_t blocks) {
    state.SetBytesProcessed(static_cast<int64_t>(bytes * blocks));
    const double per_block = seconds / static_cast<double>(blocks);
    const double copy = memcpy_seconds(bytes);
    state.counters["x_memcpy"] = per_block / copy;
    state.counters["x_memcpy_best"] = best / copy;
    state.counters["us_per_block"] = per_block * 1e6;
}

// Intermediate symbols plus 10% repair symbols.
void BM_Encode(benchmark::State& state) {
    const uint32_t K = static_cast<uint32_t>(state.range(0)), T = static_cast<uint32_t>(state.range(1));
    const auto src = random_bytes(size_t{K} * T, 2);
    std::vector<uint8_t> out(T);
    double secs = 0, best = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto enc = rq::BlockEncoder::create(K, T, src);
        for (uint32_t e = K; e < K + K / 10; ++e) enc->symbol(e, out);
        benchmark::DoNotOptimize(out.data());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        secs += s;
        best = std::min(best, s);
    }
    finish(state, size_t{K} * T, secs, best, state.iterations());
}

// Symbols in the order a receiver would see them: 10% of the source symbols lost, repair
// symbols after the source ones (K + 2 symbols in all), or repair symbols only (K + 2).
void decode_bench(benchmark::State& state, bool repair_only) {
    const uint32_t K = static_cast<uint32_t>(state.range(0)), T = static_cast<uint32_t>(state.range(1));
    const auto src = random_bytes(size_t{K} * T, 3);
    auto enc = rq::BlockEncoder::create(K, T, src);
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pkts;
    if (repair_only) {
        for (uint32_t e = K; e < 2 * K + 2; ++e) pkts.emplace_back(e, enc->symbol(e));
    } else {
        std::mt19937 rng(4);
        std::vector<uint32_t> esis(K);
        for (uint32_t e = 0; e < K; ++e) esis[e] = e;
        std::shuffle(esis.begin(), esis.end(), rng);
        esis.resize(K - K / 10);
        std::sort(esis.begin(), esis.end());
        for (uint32_t e : esis) pkts.emplace_back(e, enc->symbol(e));
        for (uint32_t e = K; e < K + K / 10 + 2; ++e) pkts.emplace_back(e, enc->symbol(e));
    }
    double secs = 0, best = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto dec = rq::BlockDecoder::create(K, T);
        for (const auto& [esi, data] : pkts) {
            (void)dec->add_symbol(esi, data);
            if (dec->enough() && dec->decode() == rq::DecodeStatus::Decoded) break;
        }
        if (!dec->is_decoded()) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(dec->source_symbols().data());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        secs += s;
        best = std::min(best, s);
    }
    finish(state, size_t{K} * T, secs, best, state.iterations());
}

void BM_DecodeLoss10(benchmark::State& state) { decode_bench(state, false); }
void BM_DecodeRepairOnly(benchmark::State& state) { decode_bench(state, true); }

}  // namespace

BENCHMARK(BM_Memcpy)->Args({1000, 1024})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode)->Args({1000, 1024})->Args({100, 1024})->Args({10000, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLoss10)->Args({1000, 1024})->Args({100, 1024})->Args({10000, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRepairOnly)->Args({1000, 1024})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
