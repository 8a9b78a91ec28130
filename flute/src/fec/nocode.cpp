/*
 * Gathers the source symbols of one uncoded block in slots indexed by ESI, counts the filled ones,
 * and joins them into a single buffer once all K are present.
 */
#include "flute/src/fec/nocode.hpp"

#include <algorithm>

#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"
#include "flute/src/tools/sessionlog.hpp"

namespace flute {

namespace {
constexpr std::string_view kTarget = "flute::fec::nocode";
}

NoCodeDecoder::NoCodeDecoder(uint32_t nb_source_symbols)
    : K_(nb_source_symbols), slots_(std::min(nb_source_symbols, kMaxSlots)) {}

void NoCodeDecoder::push_symbol(std::span<const uint8_t> symbol, uint32_t esi) {
    // The second test matters for K above kMaxSlots: with K = 70000, ESI 65536 is below K but has
    // no slot.
    if (esi >= K_ || esi >= slots_.size()) {
        session_log::error(LogKind::Object, kTarget, "ESI {} > {}", esi, K_);
        return;
    }
    auto& slot = slots_[esi];
    if (slot || block_) return;  // the first copy wins
    slot.emplace(symbol.begin(), symbol.end());
    ++count_;
}

bool NoCodeDecoder::decode() {
    if (block_) return true;
    // Each slot is counted once, so a count of K means every slot is filled and the dereferences
    // below are valid.
    if (count_ != K_) return false;
    size_t total = 0;
    for (const auto& s : slots_) total += s->size();
    std::vector<uint8_t> block;
    block.reserve(total);
    for (auto& s : slots_) {
        block.insert(block.end(), s->begin(), s->end());
        s.reset();  // the block holds the bytes now
    }
    block_ = std::move(block);
    return true;
}

common::Result<std::span<const uint8_t>> NoCodeDecoder::source_block() const {
    if (!block_) return FluteError::make("Block not decoded");
    return std::span<const uint8_t>(*block_);
}

}  // namespace flute
