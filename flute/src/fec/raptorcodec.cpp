/*
 * Adapts the raptor library's block codec to the FEC interfaces. A decoder feeds symbols to the
 * library until they determine the block, then decode() swaps the library decoder for the finished
 * bytes; from then on exactly one of decoder_ and block_ holds a value, and the methods test
 * block_ first. The encoder is built anew for each block and returns its shards in ESI order.
 */
#include "flute/src/fec/raptorcodec.hpp"

#include "common/src/log.hpp"
#include "raptor/src/buffers.hpp"
#include "flute/src/tools/error.hpp"
#include "flute/src/tools/sessionlog.hpp"

namespace flute {

namespace {
constexpr std::string_view kTarget = "flute::fec::raptor";
}

common::Result<std::unique_ptr<RaptorDecoder>> RaptorDecoder::create(uint32_t k, uint64_t block_length,
                                                                      raptor::SubBlocking sub, uint16_t t) {
    if (k == 0 || k > raptor::tables::kMaxK) {
        return FluteError::make(fmt::format("Raptor: {} source symbols is outside 1..{}", k, raptor::tables::kMaxK));
    }
    // The length bounds what decode() is later asked to produce: for K = 10 at most 655350 bytes
    // pass.
    if (block_length > uint64_t(k) * raptor::Raptor::kMaxSymbolLength) {
        return FluteError::make(fmt::format("Raptor: block of {} bytes is too long for {} symbols", block_length, k));
    }
    auto d = raptor::SourceBlockDecoder::create(k);
    if (!d) return FluteError::make("Raptor: cannot create decoder");
    // One line per block and one per symbol: a fast Raptor session would fill the log at info.
    common::log::debug(kTarget, "new RaptorDecoder nb_source_symbols={} source_block_size={}", k, block_length);
    auto dec = std::unique_ptr<RaptorDecoder>(new RaptorDecoder(std::move(*d), block_length, sub, t));
    // Checking the log filter takes a lock: once per block, not once per symbol.
    dec->log_symbols_ = common::log::enabled(common::log::Level::Debug, kTarget);
    return dec;
}

RaptorDecoder::~RaptorDecoder() {
    if (block_) raptor::give_buffer(std::move(*block_));
}

void RaptorDecoder::push_symbol(std::span<const uint8_t> symbol, uint32_t esi) {
    // Once the block is decoded decoder_ is empty, so this return also protects the dereference at
    // the end.
    if (block_) return;
    if (log_symbols_) {
        common::log::debug(kTarget, "encoding symbol length={} source_block_size={}", symbol.size(), block_length_);
    }
    // A T_ of 0 turns the length check off. Symbols shorter than T_ go through, since the last
    // ones of a block may be short.
    if (T_ != 0 && symbol.size() > T_) {
        session_log::warn(LogKind::Block, kTarget, "ESI {}: symbol of {} bytes is longer than the symbol length {}", esi,
                          symbol.size(), T_);
        return;
    }
    decoder_->push_encoding_symbol(symbol, esi);
}

// The order of the tests matters: decoder_ may be dereferenced only while block_ is empty.
bool RaptorDecoder::can_decode() { return block_.has_value() || decoder_->fully_specified(); }

bool RaptorDecoder::decode() {
    if (block_) return true;
    common::log::debug(kTarget, "Decode source block length {}", block_length_);
    // On failure block_ stays empty and decoder_ is kept, so more symbols can be pushed and
    // decode() called again.
    block_ = decoder_->decode(block_length_, sub_);
    if (!block_) {
        // Too few symbols is the normal case and returns false silently; only a determined system
        // that still gives no block is worth a warning.
        if (decoder_->fully_specified()) {
            session_log::warn(LogKind::Block, kTarget, "received symbols do not fit a block of {} bytes", block_length_);
        }
        return false;
    }
    decoder_.reset();  // the symbols are no longer needed
    return true;
}

common::Result<std::span<const uint8_t>> RaptorDecoder::source_block() const {
    if (!block_) return FluteError::make("Block not decoded");
    return std::span<const uint8_t>(*block_);
}

common::Result<FecShards> RaptorEncoder::encode(std::span<const uint8_t> block) {
    std::optional<raptor::SourceBlockEncoder> enc;
    // With T_ set the symbol count follows from the block's size, so a short block may have fewer
    // than K_ symbols. That is why the code below asks enc->K() instead of using K_.
    if (T_) {
        enc = raptor::SourceBlockEncoder::create_rfc5053(block, *T_, sub_);
    } else {
        enc = raptor::SourceBlockEncoder::create(block, K_);
    }
    if (!enc) return FluteError::make(fmt::format("Raptor: cannot encode a block of {} bytes in {} symbols", block.size(), K_));
    uint32_t repair = P_;
    if (!enc->can_repair()) {
        common::log::warn(kTarget, "a block of {} symbols has no Raptor repair symbols; sent without repair", enc->K());
        repair = 0;
    }
    // Added in 64 bits so that a large P_ cannot wrap past the check. ESIs start at 0, so a total
    // of 65536 still fits: 8192 source and 57344 repair symbols end at ESI 65535.
    const uint64_t total = uint64_t(enc->K()) + repair;
    if (total > 65536) return FluteError::make(fmt::format("Raptor: {} encoding symbols do not fit 16-bit ESIs", total));
    FecShards out;
    out.reserve(total);
    for (uint64_t esi = 0; esi < total; ++esi) {
        auto sym = enc->fountain(uint32_t(esi));
        common::log::info(kTarget, "Encode shard {}", sym.size());
        out.push_back(std::make_unique<DataFecShard>(std::move(sym), uint32_t(esi)));
    }
    return out;
}

}  // namespace flute
