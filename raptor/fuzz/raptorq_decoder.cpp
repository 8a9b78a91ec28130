// Fuzzes the RaptorQ decoders with arbitrary parameters and packets: they must never crash,
// hang or allocate without bound, whatever the symbols say.
//
// Input: K (2 bytes), T (1 byte), N (1 byte), Al (1 byte), then packets of ESI (3 bytes),
// length (1 byte) and that many data bytes; a final section drives an object decoder from OTI
// bytes taken from the same input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "raptor/src/raptorq.hpp"

namespace rq = raptor::raptorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint32_t K = 1 + ((uint32_t{data[0]} << 8 | data[1]) % 300);
    const uint32_t T = 1 + data[2] % 64;
    const uint32_t N = 1 + data[3] % 4;
    const uint32_t Al = 1 + data[4] % 4;
    std::span<const uint8_t> in(data + 5, size - 5);
    auto dec = rq::SourceBlockDecoder::create(K, T, N, Al);
    while (in.size() >= 4) {
        const uint32_t esi = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
        const size_t len = in[3];
        in = in.subspan(4);
        const auto sym = in.subspan(0, std::min(len, in.size()));
        in = in.subspan(sym.size());
        if (dec.ok()) (void)dec->push(esi % 600, sym);
    }
    if (dec.ok() && dec->is_decoded() && dec->block().size() != size_t{K} * T) __builtin_trap();

    // Object decoder from the first 12 input bytes as OTI (F capped to keep runs short).
    if (size >= 12) {
        auto oti = rq::OTI::parse(std::span<const uint8_t>(data, 8), std::span<const uint8_t>(data + 8, 4));
        if (oti.ok()) {
            oti->F %= 20000;
            auto od = rq::ObjectDecoder::create(*oti);
            if (od.ok()) {
                std::vector<uint8_t> sym(oti->T, 0x5a);
                for (uint32_t i = 0; i < 64 && i + 12 < size; ++i)
                    (void)od->push(data[12 + i] % 4, data[12 + i] % 97, sym);
                (void)od->object();
            }
        }
    }
    return 0;
}
