#include "flute/src/sender/block.hpp"

#include "common/src/log.hpp"
#include "flute/src/fec/fecfactory.hpp"
#include "flute/src/fec/rscodec.hpp"
#include "flute/src/tools/error.hpp"

namespace flute::sender {

namespace {
constexpr std::string_view kTarget = "flute::sender::block";
}

common::Result<FecShards> Block::create_shards_reed_solomon_gf8(std::uint32_t nb_parity_symbols,
                                                                std::uint16_t encoding_symbol_length,
                                                                std::uint32_t nb_source_symbols,
                                                                std::span<const std::uint8_t> bytes) {
    SK_TRY(auto codec, RSGalois8Codec::create(nb_source_symbols, nb_parity_symbols, encoding_symbol_length));
    return codec->encode(bytes);
}

common::Result<Block> Block::new_from_buffer(std::uint32_t sbn, std::span<const std::uint8_t> bytes, const Oti& oti) {
    const std::uint64_t l = oti.encoding_symbol_length;
    if (l == 0) return FluteError::make("Encoding Symbol Length is 0");
    const std::uint64_t k = (bytes.size() + l - 1) / l;
    common::log::debug(kTarget, "nb_source_symbols={} encoding_symbol_length={}", k, l);
    if (k > 0xFFFFFFFFull) return FluteError::make("Source block too large");
    Block b;
    b.sbn_ = sbn;
    b.nb_source_symbols_ = k;
    switch (oti.fec_encoding_id) {
        case FECEncodingID::ReedSolomonGF2M: return FluteError::make("Not implemented");
        case FECEncodingID::RaptorQ:
            if (!oti.raptorq()) return FluteError::make("Scheme specific for Raptorq not defined");
            break;
        case FECEncodingID::ReedSolomonGF28:
        case FECEncodingID::ReedSolomonGF28UnderSpecified: {
            SK_TRY(auto shards, create_shards_reed_solomon_gf8(oti.max_number_of_parity_symbols, oti.encoding_symbol_length,
                                                               static_cast<std::uint32_t>(k), bytes));
            b.shards_ = std::move(shards);
            return b;
        }
        default: break;
    }
    SK_TRY(auto encoder, make_fec_encoder(oti, static_cast<std::uint32_t>(k)));
    SK_TRY(auto shards, encoder->encode(bytes));
    b.shards_ = std::move(shards);
    return b;
}

std::optional<BlockShard> Block::read() {
    if (read_index_ >= shards_.size()) return std::nullopt;
    const auto& s = shards_[read_index_++];
    BlockShard out;
    out.data = s->data();
    out.sbn = sbn_;
    out.esi = s->esi();
    out.is_source_symbol = s->esi() < nb_source_symbols_;
    out.is_last_symbol = read_index_ == shards_.size();
    return out;
}

}  // namespace flute::sender
