/*
 * Wraps the library's RaptorQ block codec in the FEC interfaces. Both create() functions pass the
 * parameters through the same limit check before any object exists, so the methods can rely on
 * them, for instance when dividing by T_. The decoder solves the block while symbols are pushed,
 * and its other methods only report that state; the encoder sets up a library encoder per block.
 */
#include "flute/src/fec/raptorqcodec.hpp"

#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {

namespace {

constexpr std::string_view kTarget = "flute::fec::raptorq";

common::Result<void> check_limits(uint32_t k, uint16_t t, uint16_t n, uint8_t al) {
    if (k == 0 || k > raptor::raptorq::kMaxSourceSymbols) {
        return FluteError::make(fmt::format("RaptorQ: {} source symbols is outside 1..{}", k,
                                            raptor::raptorq::kMaxSourceSymbols));
    }
    if (uint64_t(k) * t > kRaptorQMaxBlockBytes) return FluteError::make("RaptorQ: source block too large");
    // Al is tested for 0 first because the later terms divide by it. With T = 1400 and Al = 4, N
    // may be 1 to 350; T = 1402 fails since it leaves a remainder of 2.
    if (al == 0 || t == 0 || t % al != 0 || n == 0 || n > t / al) {
        return FluteError::make(fmt::format("RaptorQ: invalid symbol size {}, sub-blocks {}, alignment {}", t, n, al));
    }
    return common::ok();
}

}  // namespace

common::Result<std::unique_ptr<RaptorQDecoder>> RaptorQDecoder::create(uint8_t sbn, uint32_t k, uint16_t t, uint16_t n,
                                                                       uint8_t al) {
    SK_TRY_VOID(check_limits(k, t, n, al));
    auto d = raptor::raptorq::SourceBlockDecoder::create(k, t, n, al);
    if (!d.ok()) return FluteError::from_io(std::move(d).error());
    return std::unique_ptr<RaptorQDecoder>(new RaptorQDecoder(std::move(*d), sbn));
}

void RaptorQDecoder::push_symbol(std::span<const uint8_t> symbol, uint32_t esi) {
    // Symbols arriving after the block is solved are ignored.
    if (decoder_.is_decoded()) return;
    auto r = decoder_.push(esi, symbol);
    // A symbol the codec refuses is not fatal: the block stays open and other symbols can still
    // complete it.
    if (!r.ok()) {
        common::log::debug(kTarget, "block {}: symbol {} dropped: {}", sbn_, esi, r.error().message);
    }
}

common::Result<std::span<const uint8_t>> RaptorQDecoder::source_block() const {
    if (!decoder_.is_decoded()) return FluteError::make("Source block not decoded");
    return decoder_.block();
}

common::Result<std::unique_ptr<RaptorQEncoder>> RaptorQEncoder::create(uint32_t k, uint32_t p, uint16_t t, uint16_t n,
                                                                       uint8_t al) {
    SK_TRY_VOID(check_limits(k, t, n, al));
    return std::unique_ptr<RaptorQEncoder>(new RaptorQEncoder(k, p, t, n, al));
}

common::Result<FecShards> RaptorQEncoder::encode(std::span<const uint8_t> block) {
    // Rounds up to whole symbols: 3000 bytes with T = 1400 give 3. An empty block gives 0 and is
    // refused.
    const uint64_t k = (block.size() + T_ - 1) / T_;
    if (k == 0 || k > raptor::raptorq::kMaxSourceSymbols) {
        return FluteError::make(fmt::format("RaptorQ: a block of {} bytes is outside the code's limits", block.size()));
    }
    // Fewer symbols than K_ are accepted, as for a short last block, which is then encoded with
    // its own k and not filled up to K_.
    if (k > K_) return FluteError::make(fmt::format("nb source symbols is {} instead of {}", k, K_));
    // The highest ESI used is k + P_ - 1, which may equal kMaxEsi.
    if (k + P_ > uint64_t(raptor::raptorq::kMaxEsi) + 1) return FluteError::make("RaptorQ: too many repair symbols");
    auto enc = raptor::raptorq::SourceBlockEncoder::create(block, T_, N_, Al_, uint32_t(k));
    if (!enc.ok()) return FluteError::from_io(std::move(enc).error());
    FecShards out;
    out.reserve(k + P_);
    // Repair ESIs follow directly after the block's own k: with k = 3 and P_ = 2, ESIs 0 to 2 are
    // source and 3 and 4 repair, even if K_ is 10.
    for (uint32_t esi = 0; esi < k + P_; ++esi) {
        out.push_back(std::make_unique<RaptorFecShard>(RaptorQEncodingPacket{0, esi, enc->symbol(esi)}));
    }
    return out;
}

}  // namespace flute
