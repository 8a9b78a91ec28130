// What the FEC benchmarks share: random blocks, the memcpy baseline their "x_memcpy" counters are
// measured against (in the same process, so that both see the same machine load), and the
// memcpy benchmark itself (args: K, T).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// Best-of time of one memcpy of n bytes between two warm buffers.
inline double memcpy_seconds(std::size_t n) {
    std::vector<std::uint8_t> a(n, 1), b(n, 2);
    double best = 1e9;
    for (int rep = 0; rep < 200; ++rep) {
        const auto t0 = Clock::now();
        std::memcpy(b.data(), a.data(), n);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        std::swap(a, b);
    }
    return best;
}

// `start`: when the timed loop began; the loop's own time per block against one memcpy.
inline void finish(benchmark::State& state, std::size_t bytes, Clock::time_point start) {
    const double per_block =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["x_memcpy"] = per_block / memcpy_seconds(bytes);
}

inline void BM_Memcpy(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1));
    auto a = random_bytes(n, 1);
    std::vector<std::uint8_t> b(n);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(n * state.iterations()));
}

}  // namespace bench
