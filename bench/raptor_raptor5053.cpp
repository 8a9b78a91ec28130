// Raptor (RFC 5053) block encoder and decoder throughput (K = 1000, T = 1024 and a large block),
// with the ratio to a memcpy of the same K*T bytes measured in the same process.
//
// Counters: "x_memcpy" = time per block / time of one memcpy of the block; bytes_per_second
// counts the K*T source bytes per block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "raptor/src/raptor5053/codec.hpp"
#include "bench/memcpy_baseline.hpp"

namespace {

using bench::BM_Memcpy;
using bench::random_bytes;
using bench::Clock;
using bench::finish;

// Intermediate symbols plus K/10 repair symbols.
void BM_Raptor5053Encode(benchmark::State& state) {
    const uint32_t K = uint32_t(state.range(0));
    const size_t T = size_t(state.range(1));
    const auto block = random_bytes(K * T, 2);
    const auto start = Clock::now();
    for (auto _ : state) {
        auto enc = raptor::SourceBlockEncoder::create(block, K);
        for (uint32_t esi = K; esi < K + K / 10; ++esi) benchmark::DoNotOptimize(enc->fountain(esi));
    }
    finish(state, K * T, start);
}

// 10% of the source symbols lost, replaced by repair symbols (plus the few extra a Raptor code
// needs); the symbols are pushed (copied) into a fresh decoder and the block is decoded.
void BM_Raptor5053Decode(benchmark::State& state) {
    const uint32_t K = uint32_t(state.range(0));
    const size_t T = size_t(state.range(1));
    const auto block = random_bytes(K * T, 3);
    auto enc = raptor::SourceBlockEncoder::create(block, K);
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> symbols;
    auto probe = raptor::SourceBlockDecoder::create(K);
    for (uint32_t esi = K / 10; !probe->fully_specified(); ++esi) {
        symbols.emplace_back(esi, enc->fountain(esi));
        probe->push_encoding_symbol(symbols.back().second, esi);
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        auto dec = raptor::SourceBlockDecoder::create(K);
        for (const auto& [esi, data] : symbols) dec->push_encoding_symbol(data, esi);
        auto out = dec->decode(block.size());
        if (!out || *out != block) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out);
    }
    state.counters["symbols"] = double(symbols.size());
    finish(state, K * T, start);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Args({1000, 1024})->Args({8192, 256});
BENCHMARK(BM_Raptor5053Encode)->Args({1000, 1024})->Args({8192, 256})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raptor5053Decode)->Args({1000, 1024})->Args({8192, 256})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
