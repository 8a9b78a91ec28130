// RaptorQ forward error correction (RFC 6330): object and sub-block partitioning, a systematic
// block encoder and an inactivation decoder that recovers a source block from any sufficient set
// of source and repair symbols.
//
// Layers, from the wire inwards:
//   - `ObjectPartition`: how an object of F bytes is cut into Z source blocks of K symbols and
//     each symbol into N sub-symbols (RFC 6330 4.4.1.2), from the sender's OTI (F, T, Z, N, Al).
//   - `SourceBlockEncoder` / `SourceBlockDecoder`: one source block as it sits in the object
//     (contiguous sub-blocks) on one side and encoding symbols (ESI + T bytes, sub-symbols of the
//     N sub-blocks concatenated) on the other. This is what a FLUTE block decoder wants.
//   - `BlockEncoder` / `BlockDecoder`: the code itself on K symbols of T bytes in symbol order.
//     Sub-blocks share one constraint matrix, so the codec works on whole encoding symbols and
//     only the byte layout of the source block differs when N > 1.
//   - `ObjectEncoder` / `ObjectDecoder`: every block of a whole object, addressed by SBN and ESI.
//
// Limits: K <= 56403 (K'max), ESI <= 2^24 - 1 (the FEC payload ID's field), T >= 1. A decoder
// stores symbols as they arrive (nothing is sized from K or T before data comes) and keeps at
// most K + kExtraSymbolCap of them; decoding work buffers are allocated only once K symbols are
// there. Nothing here throws or asserts on input: bad parameters and bad symbols are errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/src/result.hpp"

namespace raptor::raptorq {

using common::IoError;
using common::Result;

inline constexpr uint32_t kMaxSourceSymbols = 56403;          // K'max, largest K per block
inline constexpr uint32_t kMaxEsi = 0xFFFFFF;                 // 24-bit ESI of the payload ID
inline constexpr uint64_t kMaxTransferLength = 946270874880;  // largest F (RFC 6330 3.3.2)
// Symbols kept beyond K by a decoder: more than enough for any non-adversarial loss pattern (each
// extra symbol makes failure about 100 times less likely) while bounding memory.
inline constexpr uint32_t kExtraSymbolCap = 512;

// Parameters of one extended source block, derived from K (RFC 6330 5.3.3.3 and Table 2).
struct BlockParams {
    uint32_t K = 0;        // source symbols of the block
    uint32_t K_prime = 0;  // K': smallest table entry >= K
    uint32_t J = 0;        // systematic index
    uint32_t S = 0;        // LDPC symbols
    uint32_t H = 0;        // HDPC symbols
    uint32_t W = 0;        // LT symbols
    uint32_t L = 0;        // intermediate symbols, K' + S + H
    uint32_t P = 0;        // permanently inactive symbols, L - W
    uint32_t P1 = 0;       // smallest prime >= P
    uint32_t U = 0;        // P - H
    uint32_t B = 0;        // W - S

    // Fails (InvalidInput) for K = 0 or K > kMaxSourceSymbols.
    static Result<BlockParams> for_k(uint32_t K);
};

// The tuple (d, a, b, d1, a1, b1) of an internal symbol id (RFC 6330 5.3.5.4).
struct Tuple {
    uint32_t d = 0, a = 0, b = 0, d1 = 0, a1 = 0, b1 = 0;
};
Tuple tuple(const BlockParams& p, uint32_t isi);
// The intermediate-symbol indices whose sum is the encoding symbol of this ISI (RFC 6330
// 5.3.5.3), in generation order.
std::vector<uint32_t> tuple_indices(const BlockParams& p, uint32_t isi);

// Object transmission information of a RaptorQ object (RFC 6330 3.3.2 / 3.3.3).
struct OTI {
    uint64_t F = 0;   // transfer length in bytes (40 bits on the wire)
    uint16_t T = 0;   // symbol size in bytes
    uint8_t Z = 0;    // number of source blocks
    uint16_t N = 0;   // number of sub-blocks per source block
    uint8_t Al = 0;   // symbol alignment

    // From the 8-byte common and 4-byte scheme-specific fields (big-endian).
    static Result<OTI> parse(std::span<const uint8_t> common, std::span<const uint8_t> scheme);
    void write(uint8_t common[8], uint8_t scheme[4]) const;
};

// Sub-symbol sizes of one encoding symbol: Partition[T/Al, N]. The first NL sub-blocks have
// sub-symbols of TL*Al bytes, the other NS of TS*Al bytes.
struct SubBlockLayout {
    uint32_t T = 0, N = 1, Al = 1;
    uint32_t TL = 0, TS = 0, NL = 0, NS = 0;  // in units of Al

    // Fails when T or Al is 0, T is not a multiple of Al, N is 0 or N > T / Al (a sub-symbol
    // would be empty).
    static Result<SubBlockLayout> create(uint32_t T, uint32_t N, uint32_t Al);
    uint32_t sub_symbol_size(uint32_t j) const { return (j < NL ? TL : TS) * Al; }
    // Byte offset of sub-symbol j inside an encoding symbol.
    uint32_t sub_symbol_offset(uint32_t j) const {
        return j < NL ? j * TL * Al : (NL * TL + (j - NL) * TS) * Al;
    }
};

// Source block bytes (K*T, the N sub-blocks one after the other) to K encoding symbols in ESI
// order, and back. With N = 1 both are plain copies. Sizes must be K*T.
void block_to_symbols(const SubBlockLayout& layout, uint32_t K, std::span<const uint8_t> block,
                      std::span<uint8_t> symbols);
void symbols_to_block(const SubBlockLayout& layout, uint32_t K, std::span<const uint8_t> symbols,
                      std::span<uint8_t> block);

// Source blocks of an object (RFC 6330 4.4.1.2).
struct ObjectPartition {
    OTI oti;
    SubBlockLayout sub;
    uint64_t Kt = 0;                     // source symbols of the object, ceil(F/T)
    uint32_t KL = 0, KS = 0, ZL = 0, ZS = 0;

    // Fails when F > kMaxTransferLength, T/Al/N are invalid (see SubBlockLayout), Z = 0, Z > Kt
    // (an empty block) or a block would hold more than kMaxSourceSymbols symbols. F = 0 gives a
    // partition with no blocks.
    static Result<ObjectPartition> create(const OTI& oti);

    uint32_t block_count() const { return Kt == 0 ? 0 : ZL + ZS; }
    uint32_t block_symbols(uint32_t sbn) const { return sbn < ZL ? KL : KS; }
    // Offset of the block in the object and the object bytes it holds (the last block may be
    // shorter than K*T; the rest of its last symbol is zero padding).
    uint64_t block_offset(uint32_t sbn) const;
    uint64_t block_object_bytes(uint32_t sbn) const;
};

// Encoder of one source block in symbol order (K symbols of T bytes, ESI 0..K-1).
class BlockEncoder {
public:
    // Computes the L intermediate symbols. Fails for bad K or T, or a size that is not K*T.
    static Result<BlockEncoder> create(uint32_t K, uint32_t T, std::span<const uint8_t> symbols);

    const BlockParams& params() const { return params_; }
    uint32_t symbol_size() const { return T_; }
    // The encoding symbol of any ESI (source ESIs give the source symbol back); out has T bytes.
    void symbol(uint32_t esi, std::span<uint8_t> out) const;
    std::vector<uint8_t> symbol(uint32_t esi) const;
    // C[0..L-1], L*T bytes.
    std::span<const uint8_t> intermediate() const { return intermediate_; }

private:
    BlockParams params_;
    uint32_t T_ = 0;
    std::vector<uint8_t> intermediate_;
};

enum class DecodeStatus {
    NeedMore,  // fewer than K symbols, or the received set does not determine the block yet
    Decoded,
};

// Decoder of one source block in symbol order. Feed symbols in any order; call decode() when
// enough() holds. One decoder is used by one thread at a time.
class BlockDecoder {
public:
    // Fails for bad K (0 or > kMaxSourceSymbols) or T = 0. Allocates nothing sized by K or T
    // (symbol storage grows with the symbols received).
    static Result<BlockDecoder> create(uint32_t K, uint32_t T);
    BlockDecoder(BlockDecoder&&) noexcept;
    BlockDecoder& operator=(BlockDecoder&&) noexcept;
    ~BlockDecoder();

    const BlockParams& params() const;
    uint32_t symbol_size() const;

    // Stores a copy of the symbol. The last source symbol (ESI K-1) may be shorter than T: a
    // sender may leave out its zero padding, which is put back. Errors (the symbol is dropped,
    // the decoder stays usable): ESI > kMaxEsi, data not T bytes. Silently ignored: a repeated
    // ESI, any symbol once decoded, repair symbols beyond the K + kExtraSymbolCap cap.
    Result<void> add_symbol(uint32_t esi, std::span<const uint8_t> data);
    // Distinct symbols held.
    uint32_t received() const;
    // At least K distinct symbols are held, so a decoding attempt may succeed.
    bool enough() const;
    // Tries to decode when enough() holds and a symbol came since the last failed attempt
    // (after more than four failures: 2, 4, ... up to 64 new symbols). A set that does not
    // determine the block answers NeedMore (more symbols may fix it).
    DecodeStatus decode();
    bool is_decoded() const;
    // The K source symbols (K*T bytes) in ESI order once decoded; empty before.
    std::span<const uint8_t> source_symbols() const;
    // Moves the decoded source symbols out (source_symbols() is empty afterwards).
    std::vector<uint8_t> take_source_symbols();
    // Keep a copy of the L intermediate symbols when decoding solves the system (off by
    // default); intermediate() is empty otherwise, and when all source symbols came in.
    void keep_intermediate(bool keep);
    std::span<const uint8_t> intermediate() const;

private:
    struct Impl;
    explicit BlockDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Encoder of one source block as it lies in the object: K*T bytes, N contiguous sub-blocks.
class SourceBlockEncoder {
public:
    // block: the source block's bytes, at most K*T (shorter is zero-padded to K*T). K is
    // ceil(block.size() / T) when 0 is given.
    static Result<SourceBlockEncoder> create(std::span<const uint8_t> block, uint32_t T,
                                             uint32_t N, uint32_t Al, uint32_t K = 0);
    uint32_t K() const { return enc_.params().K; }
    uint32_t symbol_size() const { return enc_.symbol_size(); }
    void symbol(uint32_t esi, std::span<uint8_t> out) const { enc_.symbol(esi, out); }
    std::vector<uint8_t> symbol(uint32_t esi) const { return enc_.symbol(esi); }

private:
    explicit SourceBlockEncoder(BlockEncoder enc) : enc_(std::move(enc)) {}
    BlockEncoder enc_;
};

// Decoder of one source block as it lies in the object (a FLUTE block of K*T bytes with N
// sub-blocks and alignment Al). Decoding is attempted inside push once K symbols are held.
class SourceBlockDecoder {
public:
    static Result<SourceBlockDecoder> create(uint32_t K, uint32_t T, uint32_t N, uint32_t Al);
    SourceBlockDecoder(SourceBlockDecoder&&) noexcept = default;
    SourceBlockDecoder& operator=(SourceBlockDecoder&&) noexcept = default;
    // Gives the block's buffer back for the next block decoded on this thread.
    ~SourceBlockDecoder();

    uint32_t K() const { return dec_.params().K; }
    uint32_t symbol_size() const { return dec_.symbol_size(); }
    // Adds the symbol and tries to decode. Errors as BlockDecoder::add_symbol.
    Result<DecodeStatus> push(uint32_t esi, std::span<const uint8_t> data);
    uint32_t received() const { return dec_.received(); }
    bool is_decoded() const { return !block_.empty(); }
    // The source block, K*T bytes (including the padding of a short last block); empty before
    // decoding.
    std::span<const uint8_t> block() const { return block_; }

private:
    SourceBlockDecoder(BlockDecoder dec, SubBlockLayout layout)
        : dec_(std::move(dec)), layout_(layout) {}
    BlockDecoder dec_;
    SubBlockLayout layout_;
    std::vector<uint8_t> block_;
};

// Encoder of a whole object.
class ObjectEncoder {
public:
    // oti.F must equal object.size().
    static Result<ObjectEncoder> create(const OTI& oti, std::span<const uint8_t> object);
    const ObjectPartition& partition() const { return part_; }
    // The encoding symbol (T bytes) of block sbn and ESI esi; error for sbn or esi out of range.
    Result<std::vector<uint8_t>> symbol(uint32_t sbn, uint32_t esi) const;

private:
    ObjectPartition part_;
    std::vector<SourceBlockEncoder> blocks_;
};

// Decoder of a whole object: packets (SBN, ESI, symbol) in any order; the object is complete
// when every block is decoded. Block decoders are created as their first symbol arrives.
class ObjectDecoder {
public:
    static Result<ObjectDecoder> create(const OTI& oti);
    const ObjectPartition& partition() const { return part_; }
    // Errors: SBN beyond the partition, plus those of SourceBlockDecoder::push.
    Result<void> push(uint32_t sbn, uint32_t esi, std::span<const uint8_t> data);
    bool is_complete() const { return decoded_blocks_ == part_.block_count(); }
    // The object (F bytes) once complete.
    Result<std::vector<uint8_t>> object() const;

private:
    explicit ObjectDecoder(ObjectPartition part) : part_(part) {}
    ObjectPartition part_;
    std::vector<std::optional<SourceBlockDecoder>> blocks_;
    uint32_t decoded_blocks_ = 0;
};

}  // namespace raptor::raptorq
