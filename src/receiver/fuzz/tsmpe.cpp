// libFuzzer target: a byte stream cut into 188-byte TS packets (sync byte forced, so every packet
// reaches the section layer) through the MPE decapsulator, and every datagram through the IPv4
// and UDP stripping.
#include <array>
#include <cstddef>
#include <cstdint>

#include "src/receiver/ipv4header.hpp"
#include "src/receiver/ts/tsmpe.hpp"

using namespace skerrow::receiver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ts::TsMpe mpe;
    std::array<std::uint8_t, 188> pkt{};
    for (std::size_t off = 0; off + 187 <= size; off += 187) {
        pkt[0] = 0x47;
        for (std::size_t i = 0; i < 187; ++i) pkt[i + 1] = data[off + i];
        auto view = ts::TSPkt::create(pkt);
        if (!view) continue;
        for (auto d = mpe.push_ts_packet(*view); d; d = mpe.pop_datagram()) {
            auto udp = strip_udp(d->data, LinkLayer::RawIp);
            if (udp.udp) {
                volatile std::size_t n = udp.udp->payload.size();
                (void)n;
            }
        }
    }
    return 0;
}
