// libFuzzer target: every ALC/LCT parsing path over arbitrary UDP payloads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/common/alccodec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A local static is initialised once, so the filter is set on the first input and not again
    // for each one.
    static const bool quiet = [] {
        common::log::set_filter("off");
        return true;
    }();
    (void)quiet;
    std::span<const std::uint8_t> bytes(data, size);
    auto pkt = flute::parse_alc_pkt(bytes);
    if (!pkt.ok()) return 0;
    (void)flute::get_sender_current_time(*pkt);
    (void)flute::get_fec_inline_payload_id(*pkt);
    (void)flute::get_ext(bytes, pkt->lct, flute::kExtNaci);
    // The packet may carry no oti, so it is dereferenced only when present.
    if (pkt->oti) (void)flute::parse_payload_id(*pkt, *pkt->oti);
    // Converts the packet to its cached form and back, then reads the rebuilt packet.
    flute::AlcPktCache cache = pkt->to_cache();
    flute::AlcPkt back = cache.to_pkt();
    (void)flute::get_fec_inline_payload_id(back);
    (void)back.payload();
    return 0;
}
