#include "flute/src/receiver/passtracker.hpp"

#include <algorithm>
#include <bit>

namespace flute {

namespace {

// Bits of one tracker at most (128 KiB), whatever its FEC parameters claim.
constexpr std::uint64_t kMaxBits = std::uint64_t(1) << 20;
// Blocks tracked at most; packets of later blocks go on with their pass.
constexpr std::uint64_t kMaxBlocks = 256;

// a was sent before b: serial comparison of 16-bit identifications.
bool precedes(std::uint16_t a, std::uint16_t b) { return a != b && static_cast<std::uint16_t>(b - a) < 0x8000; }

}  // namespace

void PassTracker::learn(const Oti& oti, std::uint64_t transfer_length) {
    if (learned_) return;
    learned_ = true;
    symbol_length_ = oti.encoding_symbol_length;
    if (auto p = source_blocks(oti, transfer_length); p.ok()) partition_ = *p;
}

std::uint32_t PassTracker::symbols_in(const AlcPkt& pkt) const {
    std::uint64_t e = symbol_length_;
    if (e == 0 && pkt.oti) e = pkt.oti->encoding_symbol_length;
    const std::uint64_t len = pkt.payload().size();
    if (e == 0 || len <= e) return 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((len + e - 1) / e, UINT32_MAX));
}

std::uint32_t PassTracker::block_limit() const {
    if (learned_ && partition_.nb_blocks > 0) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(partition_.nb_blocks, kMaxBlocks));
    }
    return kUnknownBlocks;
}

std::uint32_t PassTracker::block_cap(std::uint32_t sbn) const {
    if (!learned_ || partition_.nb_blocks == 0) return kUnknownBlockBits;
    // Repair symbols beyond: a sender's parity is not always announced (Raptor and RaptorQ
    // EXT_FTI carry none).
    const std::uint64_t cap = 2 * partition_.nb_source_symbols(sbn) + 64;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(cap, kMaxBits));
}

bool PassTracker::held(std::uint32_t sbn, std::uint32_t esi, std::uint32_t n) const {
    if (sbn >= blocks_.size()) return false;
    const Block& b = blocks_[sbn];
    if (!b.any) return false;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(esi) + n, std::uint64_t(b.bits.size()) * 64);
    for (std::uint64_t i = esi; i < end; ++i) {
        if ((b.bits[i / 64] >> (i % 64)) & 1u) return true;
    }
    return false;
}

std::uint64_t PassTracker::count_from(std::uint32_t sbn, std::uint64_t from) const {
    if (sbn >= blocks_.size()) return 0;
    const Block& b = blocks_[sbn];
    if (!b.any || from == 0) return b.count;
    std::uint64_t n = 0;
    for (std::uint64_t w = from / 64; w < b.bits.size(); ++w) {
        std::uint64_t word = b.bits[w];
        if (w == from / 64) word &= ~std::uint64_t(0) << (from % 64);
        n += static_cast<std::uint64_t>(std::popcount(word));
    }
    return n;
}

std::uint64_t PassTracker::places_back(std::uint32_t sbn, std::uint32_t esi, std::uint32_t n) const {
    const std::uint64_t after = std::uint64_t(esi) + n;
    std::uint64_t block_after_block = count_from(sbn, after);
    std::uint64_t interleaved = 0;
    for (std::uint32_t b = 0; b < blocks_.size(); ++b) {
        if (b > sbn) {
            block_after_block += blocks_[b].count;
            interleaved += count_from(b, esi);
        } else {
            interleaved += count_from(b, after);
        }
    }
    const std::uint64_t symbols = std::min(block_after_block, interleaved);
    return (symbols + max_symbols_ - 1) / max_symbols_;
}

bool PassTracker::forward(std::uint32_t sbn, std::uint32_t esi) const {
    const bool block_after_block =
        max_sbn_ < sbn || (max_sbn_ == sbn && (sbn >= blocks_.size() || !blocks_[sbn].any || esi > blocks_[sbn].high));
    const bool interleaved = esi > round_esi_ || (esi == round_esi_ && sbn > round_sbn_);
    return block_after_block || interleaved;
}

PassTracker::Verdict PassTracker::push(const PayloadID& pid, std::uint32_t nb_symbols, const SessionView& s) {
    const std::uint32_t n = std::max<std::uint32_t>(1, nb_symbols);
    const std::uint32_t sbn = pid.sbn, esi = pid.esi;
    const auto new_pass = [&](bool went_back) {
        std::optional<Front> from;
        if (went_back) {
            const std::uint32_t high = max_sbn_ < blocks_.size() ? blocks_[max_sbn_].high : 0;
            from = Front{max_sbn_, high, round_esi_, round_sbn_};
        }
        start(pid, n, s);
        went_back_from_ = from;
        return Verdict::NewPass;
    };
    if (!active_) return new_pass(false);
    if (!s.ids_vary) {
        for (std::size_t i = 0; i < std::min(nb_recent_, kRecent); ++i) {
            const Recent& r = recent_[i];
            if (r.sbn == sbn && r.esi == esi && s.now >= r.time && s.now - r.time <= kAtOnce) return Verdict::Copy;
        }
    }
    if (s.now < last_ || (s.object_timeout && s.input_now - last_input_ > *s.object_timeout)) return new_pass(false);
    if (sbn >= block_limit()) {
        take(pid, n, s);
        return Verdict::Continues;
    }
    if (held(sbn, esi, n)) return new_pass(false);
    if (went_back_from_ && pass_packets_ == 1) {
        // Past where the pass before had got to, in both orders, right after going back.
        const Front& f = *went_back_from_;
        const bool past_blocks = sbn > f.max_sbn || (sbn == f.max_sbn && esi > f.high_at_max);
        const bool past_rounds = esi > f.round_esi || (esi == f.round_esi && sbn > f.round_sbn);
        if (past_blocks && past_rounds && ++shuffles_seen_ >= kShufflesSeen) shuffled_ = true;
    }
    went_back_from_.reset();
    const bool silent = s.silence_end && *s.silence_end > last_;
    if (shuffled_ || forward(sbn, esi)) {
        if (decoded_ && silent) return new_pass(false);
        take(pid, n, s);
        return Verdict::Continues;
    }
    if (places_back(sbn, esi, n) > kDepth) return new_pass(true);
    const bool late = s.ids_vary ? has_id_ && precedes(s.ip_id, newest_id_)
                                 : s.previous && s.now >= *s.previous && s.now - *s.previous <= kAtOnce;
    if (!late) return new_pass(false);
    take(pid, n, s);
    return Verdict::Continues;
}

void PassTracker::start(const PayloadID& pid, std::uint32_t n, const SessionView& s) {
    for (Block& b : blocks_) {
        std::fill(b.bits.begin(), b.bits.end(), 0);
        b.high = 0;
        b.count = 0;
        b.any = false;
    }
    active_ = true;
    decoded_ = false;
    last_ = s.now;
    last_input_ = s.input_now;
    has_id_ = false;
    pass_packets_ = 0;
    went_back_from_.reset();
    take(pid, n, s);
}

void PassTracker::take(const PayloadID& pid, std::uint32_t n, const SessionView& s) {
    const std::uint32_t sbn = pid.sbn, esi = pid.esi;
    const std::uint32_t last_esi = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(esi) + n - 1, UINT32_MAX));
    if (pass_packets_ == 0) {
        max_sbn_ = sbn;
        round_esi_ = esi;
        round_sbn_ = sbn;
    } else {
        max_sbn_ = std::max(max_sbn_, sbn);
        if (esi > round_esi_ || (esi == round_esi_ && sbn > round_sbn_)) {
            round_esi_ = esi;
            round_sbn_ = sbn;
        }
    }
    max_symbols_ = std::max(max_symbols_, n);
    if (sbn < block_limit()) {
        if (blocks_.size() <= sbn) blocks_.resize(sbn + 1);
        Block& b = blocks_[sbn];
        b.high = b.any ? std::max(b.high, last_esi) : last_esi;
        b.any = true;
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(last_esi) + 1, block_cap(sbn));
        if (end > std::uint64_t(b.bits.size()) * 64) {
            std::uint64_t words = 0;
            for (const Block& other : blocks_) words += other.bits.size();
            const std::uint64_t want = (end + 63) / 64;
            if ((words - b.bits.size() + want) * 64 <= kMaxBits) b.bits.resize(want, 0);
        }
        const std::uint64_t stop = std::min<std::uint64_t>(end, std::uint64_t(b.bits.size()) * 64);
        for (std::uint64_t i = esi; i < stop; ++i) {
            std::uint64_t& word = b.bits[i / 64];
            const std::uint64_t bit = std::uint64_t(1) << (i % 64);
            if (!(word & bit)) {
                word |= bit;
                ++b.count;
            }
        }
    }
    if (!has_id_ || precedes(newest_id_, s.ip_id)) newest_id_ = s.ip_id;
    has_id_ = true;
    last_ = std::max(last_, s.now);
    last_input_ = std::max(last_input_, s.input_now);
    recent_[nb_recent_ % kRecent] = Recent{sbn, esi, s.now};
    ++nb_recent_;
    ++pass_packets_;
}

}  // namespace flute
