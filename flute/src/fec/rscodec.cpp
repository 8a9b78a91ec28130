#include "flute/src/fec/rscodec.hpp"

#include <cstring>

#include "common/src/log.hpp"
#include "flute/src/fec/rs28.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {

namespace {
constexpr std::string_view kTarget = "flute::fec::rscodec";
}

common::Result<std::unique_ptr<RSGalois8Codec>> RSGalois8Codec::create(uint32_t k, uint32_t p, uint32_t t) {
    if (k < 1 || p < 1 || uint64_t(k) + p > rs28::kMaxSymbols || t < 1) {
        return FluteError::make("Fail to create RS codec");
    }
    return std::unique_ptr<RSGalois8Codec>(new RSGalois8Codec(k, p, t));
}

void RSGalois8Codec::push_symbol(std::span<const uint8_t> symbol, uint32_t esi) {
    if (block_) return;
    common::log::trace(kTarget, "Receive ESI {}", esi);
    if (esi >= K_ + P_ || slots_[esi]) return;
    if (symbol.size() > T_) {
        common::log::warn(kTarget, "ESI {}: symbol of {} bytes is longer than the symbol length {}", esi,
                          symbol.size(), T_);
        return;
    }
    slots_[esi].emplace(symbol.begin(), symbol.end());  // zero-padded to T when decoded
    if (esi < K_) ++source_count_;
    ++count_;
}

bool RSGalois8Codec::decode() {
    if (block_) return true;
    if (count_ < K_) return false;
    // The block is built once: received source symbols copied in, missing ones rebuilt in place.
    std::vector<uint8_t> block(size_t(K_) * T_, 0);
    std::vector<uint32_t> missing;
    std::vector<uint8_t*> out;
    for (uint32_t i = 0; i < K_; ++i) {
        uint8_t* dst = block.data() + size_t(i) * T_;
        if (slots_[i]) {
            if (!slots_[i]->empty()) std::memcpy(dst, slots_[i]->data(), slots_[i]->size());
        } else {
            missing.push_back(i);
            out.push_back(dst);
        }
    }
    if (!missing.empty()) {
        std::vector<uint32_t> esis;
        std::vector<const uint8_t*> in;
        for (uint32_t e = 0; e < K_ + P_ && esis.size() < K_; ++e) {
            if (!slots_[e]) continue;
            esis.push_back(e);
            if (e < K_) {
                in.push_back(block.data() + size_t(e) * T_);  // already zero-padded there
            } else {
                if (slots_[e]->size() < T_) slots_[e]->resize(T_, 0);
                in.push_back(slots_[e]->data());
            }
        }
        if (!rs28::reconstruct(K_, esis, in, missing, out, T_)) {
            common::log::error(kTarget, "{}", common::IoError::other("Reed-Solomon reconstruction failed").debug());
            return false;
        }
        common::log::info(kTarget, "Reconstruct with success !");
    }
    slots_.clear();  // the block holds the bytes now
    slots_.shrink_to_fit();
    block_ = std::move(block);
    return true;
}

common::Result<std::span<const uint8_t>> RSGalois8Codec::source_block() const {
    if (!block_) return FluteError::make("Block not decoded");
    return std::span<const uint8_t>(*block_);
}

common::Result<FecShards> RSGalois8Codec::encode(std::span<const uint8_t> block) {
    const size_t pieces = (block.size() + T_ - 1) / T_;
    if (pieces != K_) return FluteError::make(fmt::format("nb source symbols is {} instead of {}", pieces, K_));
    std::vector<std::vector<uint8_t>> symbols(size_t(K_) + P_, std::vector<uint8_t>(T_, 0));
    for (uint32_t i = 0; i < K_; ++i) {
        const size_t off = size_t(i) * T_;
        std::memcpy(symbols[i].data(), block.data() + off, std::min<size_t>(T_, block.size() - off));
    }
    std::vector<const uint8_t*> src;
    std::vector<uint8_t*> dst;
    for (uint32_t i = 0; i < K_; ++i) src.push_back(symbols[i].data());
    for (uint32_t i = K_; i < K_ + P_; ++i) dst.push_back(symbols[i].data());
    if (!rs28::encode(src, dst, T_)) return FluteError::make("Fail to encode RS");
    FecShards out;
    out.reserve(symbols.size());
    for (uint32_t i = 0; i < symbols.size(); ++i) out.push_back(std::make_unique<DataFecShard>(std::move(symbols[i]), i));
    return out;
}

}  // namespace flute
