// libFuzzer target: a byte stream read in pieces by the stream box's framers, the TS one (its
// packets through the MPE decapsulator) and the raw IPv4 one; whatever the bytes, every step
// stays inside what is queued, every TS packet starts with its sync byte and every datagram
// with a valid IPv4 header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/receiver/ipv4framer.hpp"
#include "src/receiver/ts/tsframer.hpp"
#include "src/receiver/ts/tsmpe.hpp"

using namespace skerrow::receiver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte sets the piece length the stream arrives in.
    const std::size_t piece = 1 + std::size_t(data[0]) * 16;
    ts::TsFramer ts;
    ts::TsMpe mpe;
    Ipv4Framer ip;
    std::vector<std::uint8_t> tq, iq;
    const auto drain_ts = [&](bool end) {
        for (;;) {
            const auto s = ts.next(tq, end);
            if (s.skip + s.size > tq.size()) __builtin_trap();
            if (s.size > 0) {
                if (tq[s.skip] != ts::TSPkt::kSyncByte) __builtin_trap();
                auto pkt = ts::TSPkt::create(std::span<const std::uint8_t>(tq.data() + s.skip, ts::TSPkt::kSize));
                if (!pkt) __builtin_trap();
                for (auto d = mpe.push_ts_packet(*pkt); d; d = mpe.pop_datagram()) {
                }
            }
            tq.erase(tq.begin(), tq.begin() + static_cast<std::ptrdiff_t>(s.skip + s.size));
            if (s.skip == 0 && s.size == 0) return;
        }
    };
    const auto drain_ip = [&](bool end) {
        for (;;) {
            const auto s = ip.next(iq, end);
            if (s.skip + s.size > iq.size()) __builtin_trap();
            std::size_t len = 0;
            if (s.size > 0 && (Ipv4Framer::header_at(iq, s.skip, len) != Ipv4Framer::Header::Valid || len != s.size)) {
                __builtin_trap();
            }
            iq.erase(iq.begin(), iq.begin() + static_cast<std::ptrdiff_t>(s.skip + s.size));
            if (s.skip == 0 && s.size == 0) return;
        }
    };
    for (std::size_t off = 1; off < size; off += piece) {
        const std::size_t n = std::min(piece, size - off);
        tq.insert(tq.end(), data + off, data + off + n);
        iq.insert(iq.end(), data + off, data + off + n);
        drain_ts(false);
        drain_ip(false);
    }
    drain_ts(true);
    drain_ip(true);
    return 0;
}
