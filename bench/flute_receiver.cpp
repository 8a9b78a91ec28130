// Object reassembly throughput of the reception library: a no-code FLUTE session of many objects
// (one FDT instance, then every object's packets in order) pushed from memory through the
// multi-session receiver into writers that only count bytes. The baseline copies the same
// datagrams with memcpy in the same run; compare the two bytes-per-second figures.
#include <benchmark/benchmark.h>

#include <cstring>

#include "common/src/log.hpp"
#include "flute/src/receiver/multireceiver.hpp"
#include "flute/tests/receiver_testkit.hpp"

namespace {

using namespace flute;

struct Session {
    std::vector<std::vector<std::uint8_t>> packets;
    std::uint64_t object_bytes = 0;
    std::uint64_t datagram_bytes = 0;
};

// `n` objects of `size` bytes, symbols of 1428 bytes (a 1500-byte MTU), blocks of 64 symbols.
const Session& session(int n, std::size_t size) {
    static std::map<std::pair<int, std::size_t>, Session> cache;
    auto& s = cache[{n, size}];
    if (!s.packets.empty()) return s;
    rxtest::SessionBuilder sb(1, Oti::new_no_code(1428, 64));
    for (int i = 0; i < n; ++i) {
        rxtest::ObjectSpec o;
        o.toi = u128(i + 1);
        o.content_location = "obj" + std::to_string(i);
        o.content = rxtest::random_bytes(size, std::uint32_t(i));
        sb.add(o);
        s.object_bytes += size;
    }
    for (auto& p : sb.fdt_packets(1, rxtest::t0() + std::chrono::hours(1), 1428)) s.packets.push_back(std::move(p));
    for (auto& o : sb.objects) {
        for (auto& p : o.packets) s.packets.push_back(std::move(p));
    }
    for (const auto& p : s.packets) s.datagram_bytes += p.size();
    return s;
}

class CountWriter final : public ObjectWriter {
public:
    explicit CountWriter(std::uint64_t* total) : total_(total) {}
    common::Result<void> open(SystemTime) override { return common::ok(); }
    common::Result<void> write(std::uint32_t, std::span<const std::uint8_t> d, SystemTime) override {
        *total_ += d.size();
        return common::ok();
    }
    void complete(SystemTime) override {}
    void error(SystemTime) override {}
    void interrupted(SystemTime) override {}
    bool enable_md5_check() const override { return false; }

private:
    std::uint64_t* total_;
};

class CountBuilder final : public ObjectWriterBuilder {
public:
    std::uint64_t total = 0;
    ObjectWriterBuilderResult new_object_writer(const UDPEndpoint&, std::uint64_t, u128, const ObjectMetadata&,
                                                SystemTime) override {
        return ObjectWriterBuilderResult::store(std::make_unique<CountWriter>(&total));
    }
    void update_cache_control(const UDPEndpoint&, std::uint64_t, u128, const ObjectMetadata&, SystemTime) override {}
    void fdt_received(const UDPEndpoint&, std::uint64_t, std::string_view, SystemTime, const ObjectMetadata&,
                      std::chrono::nanoseconds, SystemTime, std::optional<SystemTime>) override {}
    std::optional<EncryptionKey> get_decryption_key(const UDPEndpoint&, std::uint64_t, u128, const EncryptionParams&,
                                                    SystemTime) override {
        return std::nullopt;
    }
};

// `every_pass`: as the program receives, every pass of an object a reception of its own (its
// passes followed), rather than each object received once. `ids`: the datagrams' IPv4
// identifications rising, as most senders' are (the passes are then told by them too).
void receive_no_code_session(benchmark::State& state, bool every_pass, bool ids = false) {
    common::log::set_filter("off");
    const auto& s = session(int(state.range(0)), std::size_t(state.range(1)));
    const UDPEndpoint ep(std::nullopt, "239.0.0.1", 3000);
    std::optional<ReceiverConfig> config;
    if (every_pass) {
        config.emplace();
        config->object_receive_once = false;
    }
    std::uint64_t delivered = 0;
    for (auto _ : state) {
        auto builder = std::make_shared<CountBuilder>();
        {
            MultiReceiver mr(builder, config, false);
            std::uint16_t id = 1;
            for (const auto& p : s.packets) (void)mr.push(ep, p, rxtest::t0(), nullptr, ids ? id++ : std::uint16_t(0));
        }
        delivered = builder->total;
        benchmark::DoNotOptimize(delivered);
    }
    if (delivered != s.object_bytes) state.SkipWithError("objects not reassembled");
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.datagram_bytes));
    state.counters["Gbit/s"] = benchmark::Counter(double(s.datagram_bytes) * 8 / 1e9 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_ReceiveNoCodeSession(benchmark::State& state) { receive_no_code_session(state, false); }
void BM_ReceiveNoCodeSessionEveryPass(benchmark::State& state) { receive_no_code_session(state, true); }
void BM_ReceiveNoCodeSessionEveryPassIds(benchmark::State& state) { receive_no_code_session(state, true, true); }

// Baseline: the same datagrams copied once each, end to end, into a buffer of the session's size.
void BM_MemcpySameDatagrams(benchmark::State& state) {
    const auto& s = session(int(state.range(0)), std::size_t(state.range(1)));
    std::vector<std::uint8_t> dst(s.datagram_bytes);
    for (auto _ : state) {
        std::size_t off = 0;
        for (const auto& p : s.packets) {
            std::memcpy(dst.data() + off, p.data(), p.size());
            off += p.size();
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.datagram_bytes));
    state.counters["Gbit/s"] = benchmark::Counter(double(s.datagram_bytes) * 8 / 1e9 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ReceiveNoCodeSession)->Args({200, 256 * 1024})->Args({2000, 16 * 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveNoCodeSessionEveryPass)->Args({200, 256 * 1024})->Args({2000, 16 * 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveNoCodeSessionEveryPassIds)->Args({200, 256 * 1024})->Args({2000, 16 * 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameDatagrams)->Args({200, 256 * 1024})->Args({2000, 16 * 1024})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
