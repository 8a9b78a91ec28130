// FEC layer throughput: Reed-Solomon GF(2^8) encoder and decoder (T = 1024, the largest blocks
// the code allows and smaller ones) and the RaptorQ decoder wrapper (K = 1000, T = 1024), with
// the ratio to a memcpy of the same K*T source bytes measured in the same process.
//
// Counters: "x_memcpy" = time per block / time of one memcpy of the block (goal for RS decoding:
// within 10x); bytes_per_second counts the K*T source bytes per block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "common/src/log.hpp"
#include "flute/src/fec/raptorqcodec.hpp"
#include "flute/src/fec/rscodec.hpp"
#include "bench/memcpy_baseline.hpp"

namespace {

using bench::BM_Memcpy;
using bench::random_bytes;
using bench::Clock;
using bench::finish;

void quiet() { common::log::set_filter("warn"); }

// Args: K, P, T.
void BM_RSEncode(benchmark::State& state) {
    quiet();
    const uint32_t K = uint32_t(state.range(0)), P = uint32_t(state.range(1)), T = uint32_t(state.range(2));
    const auto block = random_bytes(size_t(K) * T, 2);
    auto codec = std::move(*flute::RSGalois8Codec::create(K, P, T));
    const auto start = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(codec->encode(block));
    finish(state, size_t(K) * T, start);
}

// Args: K, P, T, lost: the first `lost` source symbols are lost (P is the most the code
// repairs); K symbols are pushed (copied) into a fresh decoder and the block is decoded.
void BM_RSDecode(benchmark::State& state) {
    quiet();
    const uint32_t K = uint32_t(state.range(0)), P = uint32_t(state.range(1)), T = uint32_t(state.range(2));
    const uint32_t lost = uint32_t(state.range(3));
    const auto block = random_bytes(size_t(K) * T, 3);
    auto shards = std::move(*(*flute::RSGalois8Codec::create(K, P, T))->encode(block));
    const auto start = Clock::now();
    for (auto _ : state) {
        auto dec = std::move(*flute::RSGalois8Codec::create(K, P, T));
        for (uint32_t i = lost; i < K + lost; ++i) dec->push_symbol(shards[i]->data(), i);
        if (!dec->decode()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dec->source_block());
    }
    finish(state, size_t(K) * T, start);
}

// 10% of the source symbols lost, replaced by as many repair symbols plus 2.
void BM_RaptorQDecode(benchmark::State& state) {
    quiet();
    const uint32_t K = uint32_t(state.range(0));
    const uint16_t T = uint16_t(state.range(1));
    const auto block = random_bytes(size_t(K) * T, 4);
    auto enc = std::move(*flute::RaptorQEncoder::create(K, K / 10 + 2, T, 1, 4));
    auto shards = std::move(*enc->encode(block));
    const auto start = Clock::now();
    for (auto _ : state) {
        auto dec = std::move(*flute::RaptorQDecoder::create(0, K, T, 1, 4));
        for (size_t i = K / 10; i < shards.size(); ++i) dec->push_symbol(shards[i]->data(), shards[i]->esi());
        if (!dec->decode()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dec->source_block());
    }
    finish(state, size_t(K) * T, start);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Args({200, 1024})->Args({1000, 1024});
BENCHMARK(BM_RSEncode)->Args({200, 55, 1024})->Args({100, 20, 1024})->Args({20, 5, 1024})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RSDecode)
    ->Args({200, 55, 1024, 55})
    ->Args({200, 55, 1024, 5})
    ->Args({200, 55, 1024, 0})
    ->Args({100, 20, 1024, 20})
    ->Args({20, 5, 1024, 5})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaptorQDecode)->Args({1000, 1024})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
