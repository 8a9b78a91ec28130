// One source block of an object being received: the block's encoding symbols go into the FEC
// decoder of the object's scheme until it can rebuild the block.
//
// Memory: nothing is sized by a packet field up front. No-code blocks keep their symbols as
// received (the block is not preallocated from K × E), and a block is only decoded once the
// symbols received could plausibly fill it (K × the largest symbol seen ≥ the block length),
// so symbols of a few bytes never make a decoder allocate a block thousands of times larger.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/src/result.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/common/payloadid.hpp"
#include "flute/src/fec/fec.hpp"

namespace flute {

class BlockDecoder {
public:
    BlockDecoder() = default;
    BlockDecoder(BlockDecoder&&) noexcept = default;
    BlockDecoder& operator=(BlockDecoder&&) noexcept = default;

    // Makes the FEC decoder for K source symbols and a block of `block_size` bytes; does
    // nothing once initialised. Reed-Solomon over GF(2^m) has no decoder ("Not implemented").
    common::Result<void> init(const Oti& oti, std::uint32_t nb_source_symbols, std::uint64_t block_size,
                              std::uint32_t sbn);
    void push(const AlcPkt& pkt, const PayloadID& payload_id);
    // The decoded block (with the FEC padding of a last block); an error before decoding.
    common::Result<std::span<const std::uint8_t>> source_block() const;
    // Drops the FEC decoder; the block length becomes 0.
    void deallocate();

    bool completed() const { return completed_; }
    bool initialized() const { return initialized_; }
    std::uint64_t block_size() const { return block_size_; }

private:
    bool completed_ = false;
    bool initialized_ = false;
    std::uint64_t block_size_ = 0;
    std::unique_ptr<FecDecoder> decoder_;
    std::uint32_t nb_source_symbols_ = 0;
    std::uint64_t max_symbol_length_ = 0;
    std::uint64_t symbol_length_ = 0;  // E, where a packet's payload is cut into symbols
};

// No-code block store (FEC encoding ID 0): symbols kept as they arrive, in one buffer when they
// come in order (the common case: the buffer then is the block, no second copy). In order, with
// every symbol but the newest of one length, where each symbol lies follows from its ESI: the
// list of where they lie is only made when that stops holding.
class SparseNoCodeDecoder final : public FecDecoder {
public:
    static constexpr std::uint32_t kMaxSymbols = 65536;  // the payload ID's 16-bit ESI range

    explicit SparseNoCodeDecoder(std::uint32_t nb_source_symbols, std::uint64_t reserve_bytes);
    ~SparseNoCodeDecoder() override;
    SparseNoCodeDecoder(const SparseNoCodeDecoder&) = delete;
    SparseNoCodeDecoder& operator=(const SparseNoCodeDecoder&) = delete;

    void push_symbol(std::span<const std::uint8_t> symbol, std::uint32_t esi) override;
    bool can_decode() override { return count_ == K_; }
    bool decode() override;
    common::Result<std::span<const std::uint8_t>> source_block() const override;

private:
    struct Entry {
        std::uint32_t esi;
        std::uint64_t offset;
        std::uint32_t length;
    };
    bool seen(std::uint32_t esi) const;
    void mark_seen(std::uint32_t esi);
    // The entries of the symbols held so far, from the in-order layout.
    void list_entries();

    std::uint32_t K_;
    std::uint64_t seen_word_ = 0;       // one bit per ESI while K <= 64
    std::vector<std::uint64_t> seen_;  // one bit per ESI beyond, made with the first symbol
    std::vector<std::uint8_t> data_;
    std::vector<Entry> entries_;       // listed once the layout no longer follows from the ESIs
    std::vector<std::uint8_t> block_;  // assembled when the symbols came out of order
    std::uint32_t count_ = 0;
    std::uint32_t first_length_ = 0;   // while unlisted: every symbol but the newest is this long
    std::uint32_t last_length_ = 0;
    bool listed_ = false;
    bool in_order_ = true;
    bool decoded_ = false;
};

}  // namespace flute
