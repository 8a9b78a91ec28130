/*
 * Turns an Oti into working parts: the block layout of an object, and the decoder or encoder for
 * one of its blocks. source_blocks() fills a SourceBlocks, whose methods then give the symbol
 * count, offset and length of each block; the k and block length passed to the factories have to
 * agree with that layout. Raptor and RaptorQ also need their scheme record in the Oti and fail
 * without it. Large blocks come before small ones throughout.
 */
#include "flute/src/fec/fecfactory.hpp"

#include <algorithm>

#include "flute/src/common/partition.hpp"
#include "flute/src/fec/nocode.hpp"
#include "flute/src/fec/raptorcodec.hpp"
#include "flute/src/fec/raptorqcodec.hpp"
#include "flute/src/fec/rscodec.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {

uint64_t SourceBlocks::nb_source_symbols(uint64_t sbn) const {
    if (sbn >= nb_blocks) return 0;
    return sbn < nb_large ? large_symbols : small_symbols;
}

// Offset in whole symbols, assuming that every earlier block is full. A number past the end is
// clamped, so nb_blocks itself gives the end of the last block, which may lie beyond
// transfer_length when the last symbol is short.
uint64_t SourceBlocks::block_offset(uint64_t sbn) const {
    sbn = std::min(sbn, nb_blocks);
    const uint64_t large = std::min(sbn, nb_large);
    return (large * large_symbols + (sbn - large) * small_symbols) * symbol_length;
}

uint64_t SourceBlocks::block_length(uint64_t sbn) const {
    if (sbn >= nb_blocks) return 0;
    const uint64_t off = block_offset(sbn);
    if (off >= transfer_length) return 0;
    // Only the tail of the object is shorter than its symbols: 95 bytes in 10-byte symbols and 3
    // blocks give offsets 0, 40 and 70 and lengths 40, 30 and 25.
    return std::min(nb_source_symbols(sbn) * symbol_length, transfer_length - off);
}

// Raptor and RaptorQ take the number of blocks from Z in their scheme record and ignore B; the
// other schemes derive it from B.
common::Result<SourceBlocks> source_blocks(const Oti& oti, uint64_t transfer_length) {
    SourceBlocks b;
    b.transfer_length = transfer_length;
    b.symbol_length = oti.encoding_symbol_length;
    if (b.symbol_length == 0) return FluteError::make("Encoding Symbol Length is 0");
    uint64_t z = 0;
    if (oti.fec_encoding_id == FECEncodingID::Raptor) {
        const auto* r = oti.raptor();
        if (!r) return FluteError::make("Raptor Scheme not found");
        z = r->source_blocks_length;
    } else if (oti.fec_encoding_id == FECEncodingID::RaptorQ) {
        const auto* r = oti.raptorq();
        if (!r) return FluteError::make("RaptorQ Scheme not found");
        z = r->source_blocks_length;
    } else {
        // A B of 0 is not an error here: the partitioning comes back all zero, and so the object
        // has no blocks.
        const auto p = block_partitioning(oti.maximum_source_block_length, transfer_length, b.symbol_length);
        b.nb_blocks = p.nb_blocks;
        b.large_symbols = p.a_large;
        b.small_symbols = p.a_small;
        b.nb_large = p.nb_a_large;
        return b;
    }
    if (z == 0) return FluteError::make("Z is null");
    const uint64_t kt = (transfer_length + b.symbol_length - 1) / b.symbol_length;
    // An empty object must leave here, because the next line would make z 0 and the divisions
    // below would fail.
    if (kt == 0) return b;
    z = std::min(z, kt);  // a block holds at least one symbol
    b.nb_blocks = z;
    // Spreads kt symbols over z blocks, the remainder giving one more symbol to each of the first
    // blocks: kt = 10 and z = 3 give one block of 4 and two of 3. With no remainder both sizes are
    // equal.
    b.small_symbols = kt / z;
    b.nb_large = kt - b.small_symbols * z;
    b.large_symbols = b.nb_large ? b.small_symbols + 1 : b.small_symbols;
    return b;
}

// k is the number of source symbols of this block, not the maximum B. Only RaptorQ uses sbn, and
// only Raptor uses block_length.
common::Result<std::unique_ptr<FecDecoder>> make_fec_decoder(const Oti& oti, uint32_t sbn, uint32_t k,
                                                             uint64_t block_length) {
    switch (oti.fec_encoding_id) {
        case FECEncodingID::NoCode:
            return std::unique_ptr<FecDecoder>(std::make_unique<NoCodeDecoder>(k));
        case FECEncodingID::Raptor: {
            const auto* r = oti.raptor();
            if (!r) return FluteError::make("Raptor Scheme not found");
            // An N or Al of 0 in the record is taken as 1, meaning no sub-blocking and byte
            // alignment.
            const raptor::SubBlocking sub{std::max<uint32_t>(1, r->sub_blocks_length),
                                          std::max<uint32_t>(1, r->symbol_alignment), oti.encoding_symbol_length};
            SK_TRY(auto d, RaptorDecoder::create(k, block_length, sub, oti.encoding_symbol_length));
            return std::unique_ptr<FecDecoder>(std::move(d));
        }
        case FECEncodingID::ReedSolomonGF2M:
            // A success that holds a null pointer: the caller has to test the pointer as well as
            // the result. The encoder factory returns an error for this scheme instead.
            return std::unique_ptr<FecDecoder>();
        case FECEncodingID::ReedSolomonGF28:
        case FECEncodingID::ReedSolomonGF28UnderSpecified: {
            // One codec class serves both GF(2^8) schemes and both directions; make_fec_encoder()
            // creates it with the same arguments.
            SK_TRY(auto d, RSGalois8Codec::create(k, oti.max_number_of_parity_symbols, oti.encoding_symbol_length));
            return std::unique_ptr<FecDecoder>(std::move(d));
        }
        case FECEncodingID::RaptorQ: {
            const auto* r = oti.raptorq();
            if (!r) return FluteError::make("RaptorQ Scheme not found");
            // The cast keeps the low 8 bits of sbn. Z is 8 bits wide as well, so block numbers
            // from source_blocks() stay below 255 and lose nothing.
            SK_TRY(auto d, RaptorQDecoder::create(uint8_t(sbn), k, oti.encoding_symbol_length, r->sub_blocks_length,
                                                  r->symbol_alignment));
            return std::unique_ptr<FecDecoder>(std::move(d));
        }
    }
    // Reached when the ID holds a value that is no enumerator, which an enum with a fixed
    // underlying type allows.
    return FluteError::make("Unknown FEC encoding ID");
}

common::Result<std::unique_ptr<FecEncoder>> make_fec_encoder(const Oti& oti, uint32_t k) {
    switch (oti.fec_encoding_id) {
        case FECEncodingID::NoCode:
            if (oti.encoding_symbol_length == 0) return FluteError::make("Encoding Symbol Length is 0");
            return std::unique_ptr<FecEncoder>(std::make_unique<NoCodeEncoder>(oti.encoding_symbol_length));
        case FECEncodingID::Raptor: {
            const auto* r = oti.raptor();
            if (!r) return FluteError::make("Raptor Scheme not found");
            // Sub-blocking is passed on only for N above 1; N of 0 or 1 means whole symbols and
            // takes the shorter constructor.
            if (r->sub_blocks_length > 1) {
                return std::unique_ptr<FecEncoder>(std::make_unique<RaptorEncoder>(
                    oti.max_number_of_parity_symbols, k, oti.encoding_symbol_length,
                    raptor::SubBlocking{r->sub_blocks_length, std::max<uint32_t>(1, r->symbol_alignment)}));
            }
            return std::unique_ptr<FecEncoder>(std::make_unique<RaptorEncoder>(oti.max_number_of_parity_symbols, k));
        }
        case FECEncodingID::ReedSolomonGF2M:
            return FluteError::make("Not implemented");
        case FECEncodingID::ReedSolomonGF28:
        case FECEncodingID::ReedSolomonGF28UnderSpecified: {
            SK_TRY(auto e, RSGalois8Codec::create(k, oti.max_number_of_parity_symbols, oti.encoding_symbol_length));
            return std::unique_ptr<FecEncoder>(std::move(e));
        }
        case FECEncodingID::RaptorQ: {
            const auto* r = oti.raptorq();
            if (!r) return FluteError::make("RaptorQ Scheme not found");
            SK_TRY(auto e, RaptorQEncoder::create(k, oti.max_number_of_parity_symbols, oti.encoding_symbol_length,
                                                  r->sub_blocks_length, r->symbol_alignment));
            return std::unique_ptr<FecEncoder>(std::move(e));
        }
    }
    return FluteError::make("Unknown FEC encoding ID");
}

// Cuts the block into symbols and adds no repair symbols; the index of a piece is its ESI. The
// count comes from the block's size, so an empty block gives an empty list.
common::Result<FecShards> NoCodeEncoder::encode(std::span<const uint8_t> block) {
    if (T_ == 0) return FluteError::make("Encoding Symbol Length is 0");
    FecShards out;
    const size_t n = (block.size() + T_ - 1) / T_;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t off = i * T_;
        // The last symbol is not padded: 25 bytes with T_ = 10 give shards of 10, 10 and 5 bytes.
        out.push_back(std::make_unique<DataFecShard>(block.subspan(off, std::min<size_t>(T_, block.size() - off)),
                                                     uint32_t(i)));
    }
    return out;
}

}  // namespace flute
