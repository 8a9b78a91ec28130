// libFuzzer target: classic pcap files through the reader, the record time conversion and the
// link/IPv4/UDP stripping, as the pcap source drives them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "src/receiver/ipv4header.hpp"
#include "src/receiver/pcapreader.hpp"

using namespace skerrow::receiver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!f) return 0;
    auto reader = PcapReader::open(f);
    if (!reader) return 0;
    auto link = link_layer_for(reader->header().linktype);
    const LinkLayer layer = link ? *link : LinkLayer::Ethernet;
    std::string error;
    // Every step either consumes bytes or refills; the bound only guards the harness.
    for (int i = 0; i < 100000; ++i) {
        PcapReader::Block block;
        const auto outcome = reader->next(block, error);
        if (outcome == PcapReader::Outcome::Incomplete) {
            reader->refill();
            continue;
        }
        if (outcome != PcapReader::Outcome::Block) break;
        if (block.kind == PcapReader::Block::Kind::Record) {
            (void)pcap_record_time(block.record, reader->header().resolution);
            auto udp = strip_udp(block.data, layer);
            if (udp.udp) {
                volatile std::size_t n = udp.udp->payload.size();
                (void)n;
            }
        }
        reader->consume(block.size);
    }
    return 0;
}
