#include "flute/src/fec/rscodec.hpp"

#include <cstring>

#include "common/src/log.hpp"
#include "flute/src/fec/rs28.hpp"
#include "flute/src/tools/error.hpp"
#include "flute/src/tools/sessionlog.hpp"

namespace flute {

namespace {
constexpr std::string_view kTarget = "flute::fec::rscodec";
}

common::Result<std::unique_ptr<RSGalois8Codec>> RSGalois8Codec::create(uint32_t k, uint32_t p, uint32_t t) {
    if (k < 1 || p < 1 || uint64_t(k) + p > rs28::kMaxSymbols || t < 1) {
        return FluteError::make("Fail to create RS codec");
    }
    auto codec = std::unique_ptr<RSGalois8Codec>(new RSGalois8Codec(k, p, t));
    // Checking the log filter takes a lock: once per block, not once per symbol.
    codec->log_symbols_ = common::log::enabled(common::log::Level::Trace, kTarget);
    return codec;
}

void RSGalois8Codec::push_symbol(std::span<const uint8_t> symbol, uint32_t esi) {
    if (decoded_) return;
    if (log_symbols_) common::log::trace(kTarget, "Receive ESI {}", esi);
    if (esi >= K_ + P_ || have_[esi]) return;
    if (symbol.size() > T_) {
        session_log::warn(LogKind::Block, kTarget, "ESI {}: symbol of {} bytes is longer than the symbol length {}",
                          esi, symbol.size(), T_);
        return;
    }
    uint8_t* dst;
    if (esi < K_) {
        if (!block_) block_.reset(new uint8_t[size_t(K_) * T_]);
        dst = block_.get() + size_t(esi) * T_;
        ++source_count_;
    } else {
        if (!repair_) repair_.reset(new uint8_t[size_t(P_) * T_]);
        dst = repair_.get() + size_t(esi - K_) * T_;
    }
    if (!symbol.empty()) std::memcpy(dst, symbol.data(), symbol.size());
    std::memset(dst + symbol.size(), 0, T_ - symbol.size());  // a short symbol counts as zero-padded
    have_[esi] = 1;
    ++count_;
}

bool RSGalois8Codec::decode() {
    if (decoded_) return true;
    if (count_ < K_) return false;
    if (source_count_ < K_) {
        if (!block_) block_.reset(new uint8_t[size_t(K_) * T_]);
        // Missing source symbols are rebuilt in place from the received source symbols and as
        // many repair symbols as are missing (the lowest ESIs).
        std::vector<uint32_t> missing, esis;
        std::vector<uint8_t*> out;
        std::vector<const uint8_t*> in;
        missing.reserve(K_ - source_count_);
        esis.reserve(K_);
        for (uint32_t e = 0; e < K_; ++e) {
            uint8_t* at = block_.get() + size_t(e) * T_;
            if (have_[e]) {
                esis.push_back(e);
                in.push_back(at);
            } else {
                missing.push_back(e);
                out.push_back(at);
            }
        }
        for (uint32_t e = K_; e < K_ + P_ && esis.size() < K_; ++e) {
            if (!have_[e]) continue;
            esis.push_back(e);
            in.push_back(repair_.get() + size_t(e - K_) * T_);
        }
        if (!rs28::reconstruct(K_, esis, in, missing, out, T_)) {
            session_log::error(LogKind::Block, kTarget, "{}",
                               common::IoError::other("Reed-Solomon reconstruction failed").debug());
            return false;
        }
        // Said for every block a session repairs, a sound one's too: as the session's lines are.
        session_log::info(LogKind::Repaired, kTarget, "Reconstruct with success !");
    }
    repair_.reset();  // the block holds the bytes now
    have_ = {};
    decoded_ = true;
    return true;
}

common::Result<std::span<const uint8_t>> RSGalois8Codec::source_block() const {
    if (!decoded_) return FluteError::make("Block not decoded");
    return std::span<const uint8_t>(block_.get(), size_t(K_) * T_);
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
