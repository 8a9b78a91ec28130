// ALC packet parsing throughput: packets/s of parse_alc_pkt (plus the payload identifier read
// a receiver does for every packet) over a mix of builder packets, against a memcpy of the same
// bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/common/alccodec.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 1,000 packets of 1,400-byte symbols: no-code objects with in-band FTI (the common DVB-NIP
// case), some RaptorQ packets and some FDT packets with EXT_FDT, EXT_CENC and EXT_TIME.
std::vector<Bytes> make_packets() {
    flute::Oti nocode = flute::Oti::new_no_code(1400, 64);
    flute::Oti rq = *flute::Oti::new_raptorq(1400, 64, 8, 1, 4);
    std::get<flute::RaptorQSchemeSpecific>(*rq.scheme_specific).source_blocks_length = 1;
    std::vector<Bytes> pkts;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        flute::Pkt p;
        p.toi = i % 10 == 0 ? 0 : 100 + i / 50;
        p.fdt_id = i;
        p.transfer_length = 1'000'000;
        p.payload = Bytes(1400, std::uint8_t(i));
        p.sbn = i / 64;
        p.esi = i % 64;
        p.cenc = flute::Cenc::Gzip;
        p.sender_current_time = p.toi == 0;
        const flute::Oti& oti = i % 4 == 3 ? rq : nocode;
        pkts.push_back(flute::new_alc_pkt(oti, 0, 0x1234, p, 2, std::chrono::system_clock::now()));
    }
    return pkts;
}

std::size_t total_bytes(const std::vector<Bytes>& pkts) {
    std::size_t n = 0;
    for (const auto& p : pkts) n += p.size();
    return n;
}

void BM_ParseAlc(benchmark::State& state) {
    common::log::set_filter("warn");
    const auto pkts = make_packets();
    for (auto _ : state) {
        for (const auto& p : pkts) {
            auto r = flute::parse_alc_pkt(p);
            if (r.ok()) {
                auto id = flute::get_fec_inline_payload_id(*r);
                benchmark::DoNotOptimize(id);
            }
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pkts.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(pkts)));
}
BENCHMARK(BM_ParseAlc);

void BM_MemcpySameBytes(benchmark::State& state) {
    const auto pkts = make_packets();
    Bytes dst(2048);
    for (auto _ : state) {
        for (const auto& p : pkts) {
            std::memcpy(dst.data(), p.data(), p.size());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pkts.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(pkts)));
}
BENCHMARK(BM_MemcpySameBytes);

}  // namespace

BENCHMARK_MAIN();
