#include "raptor/src/raptor5053/codec.hpp"

#include <algorithm>
#include <cstring>

#include "raptor/src/buffers.hpp"

namespace raptor {

namespace {

// Sub-symbol sizes of the N sub-blocks of a T-byte symbol (Partition[T/Al, N], times Al).
std::optional<std::vector<uint64_t>> sub_sizes(uint64_t T, SubBlocking sub) {
    if (sub.N == 0 || sub.Al == 0 || T % sub.Al != 0) return std::nullopt;
    if (sub.N > T / sub.Al && T > 0) return std::nullopt;  // sub-symbols of 0 bytes
    const Partition p = Partition::make(T / sub.Al, sub.N);
    std::vector<uint64_t> sizes(sub.N);
    for (uint32_t n = 0; n < sub.N; ++n) sizes[n] = p.part_size(n) * sub.Al;
    return sizes;
}

}  // namespace

std::optional<SourceBlockDecoder> SourceBlockDecoder::create(uint32_t K) {
    auto r = Raptor::create(K);
    if (!r) return std::nullopt;
    return SourceBlockDecoder(std::move(*r));
}

bool SourceBlockDecoder::push_encoding_symbol(std::span<const uint8_t> data, uint32_t esi) {
    return raptor_.add_encoding_symbol(data, esi);
}

std::optional<std::vector<uint8_t>> SourceBlockDecoder::decode(uint64_t block_length, SubBlocking sub) {
    const uint32_t K = raptor_.params().K;
    // Checked before anything is allocated: no block is longer than K symbols of the largest size.
    if (block_length > uint64_t(K) * Raptor::kMaxSymbolLength) return std::nullopt;
    const Partition part = Partition::make(block_length, K);
    const uint64_t pmax = part.nb_long ? part.size_long : part.size_small;
    const uint64_t W = raptor_.width();
    // Symbols shorter than the block implies cannot be joined into it.
    if (W < pmax) return std::nullopt;
    if (!raptor_.has_all_source() && !raptor_.fully_specified()) return std::nullopt;

    // Source symbols: received ones as they are, missing ones recovered.
    std::vector<std::span<const uint8_t>> syms(K);
    std::vector<uint32_t> missing;
    for (uint32_t i = 0; i < K; ++i) {
        if (const auto* r = raptor_.received(i)) {
            syms[i] = *r;
        } else {
            missing.push_back(i);
        }
    }
    std::vector<uint8_t> made(missing.size() * W);
    if (!missing.empty() && !raptor_.recover(missing, made.data())) return std::nullopt;
    for (size_t m = 0; m < missing.size(); ++m) syms[missing[m]] = std::span<const uint8_t>(made).subspan(m * W, W);
    auto byte_at = [&](uint32_t i, uint64_t pos) -> uint8_t { return pos < syms[i].size() ? syms[i][pos] : 0; };

    Layout layout = Layout::Rfc5053;
    // The RFC layout's symbol size is the longest symbol received; only a block of one symbol
    // may have received nothing but that symbol without its padding.
    uint64_t T = K == 1 ? std::max<uint64_t>(W, sub.T) : W;
    if (W == pmax) {
        bool rfc = false, partitioned = false;
        if (part.nb_long > 0 && part.nb_small > 0) {
            for (const auto& s : raptor_.symbols()) {
                if (s.esi < part.nb_long || s.esi >= K) continue;
                if (s.data.size() > part.size_small) rfc = true;
                else if (s.data.size() == part.size_small) partitioned = true;
            }
        }
        if (rfc) {
            layout = Layout::Rfc5053;
        } else if (partitioned || part.nb_long == 0 || part.nb_small <= 1) {
            // With at most one short part both layouts give the same bytes.
            layout = Layout::Partitioned;
        } else {
            // Only long source symbols and repair symbols arrived: check the padding each
            // layout implies (the last byte of every short part; the last nb_small bytes of
            // the last symbol for the RFC layout).
            bool part_ok = true;
            for (uint64_t i = part.nb_long; i < K && part_ok; ++i) part_ok = byte_at(uint32_t(i), pmax - 1) == 0;
            bool rfc_ok = true;
            for (uint64_t pos = pmax - part.nb_small; pos < pmax && rfc_ok; ++pos) rfc_ok = byte_at(K - 1, pos) == 0;
            layout = (part_ok && !rfc_ok) ? Layout::Partitioned : Layout::Rfc5053;
        }
        if (layout == Layout::Partitioned && sub.N > 1 && part.nb_long == 0) {
            // A full block: both layouts coincide but for the sub-block interleaving, which only
            // the RFC layout knows.
            layout = Layout::Rfc5053;
        }
    }

    // Every byte of the (recycled) buffer is written below.
    std::vector<uint8_t> out = take_buffer(block_length);
    if (layout == Layout::Partitioned) {
        uint64_t off = 0;
        for (uint32_t i = 0; i < K; ++i) {
            const uint64_t n = part.part_size(i);
            const uint64_t have = std::min<uint64_t>(n, syms[i].size());  // the rest is zero
            if (have) std::memcpy(out.data() + off, syms[i].data(), have);
            std::memset(out.data() + off + have, 0, n - have);
            off += n;
        }
    } else if (sub.N <= 1) {
        for (uint64_t off = 0, i = 0; off < block_length; ++i, off += T) {
            const uint64_t span = std::min<uint64_t>(T, block_length - off);
            const uint64_t n = i < K ? std::min<uint64_t>(span, syms[i].size()) : 0;
            if (n) std::memcpy(out.data() + off, syms[i].data(), n);
            std::memset(out.data() + off + n, 0, span - n);
        }
    } else {
        std::fill(out.begin(), out.end(), 0);
        auto sizes = sub_sizes(T, sub);
        if (!sizes) {
            give_buffer(std::move(out));
            return std::nullopt;
        }
        uint64_t block_off = 0, sym_off = 0;
        for (uint64_t size : *sizes) {
            for (uint32_t i = 0; i < K; ++i) {
                const uint64_t dst = block_off + uint64_t(i) * size;
                for (uint64_t t = 0; t < size && dst + t < block_length; ++t) out[dst + t] = byte_at(i, sym_off + t);
            }
            block_off += uint64_t(K) * size;
            sym_off += size;
        }
    }
    layout_ = layout;
    raptor_.release();  // the intermediate symbols are no longer needed
    return out;
}

std::optional<std::vector<uint8_t>> decode_source_block(
    const std::vector<std::pair<std::vector<uint8_t>, uint32_t>>& symbols, uint32_t K, uint64_t block_length) {
    auto dec = SourceBlockDecoder::create(K);
    if (!dec) return std::nullopt;
    for (const auto& [data, esi] : symbols) dec->push_encoding_symbol(data, esi);
    return dec->decode(block_length);
}

std::optional<SourceBlockEncoder> SourceBlockEncoder::create(std::span<const uint8_t> block, uint32_t K) {
    if (block.empty() || K == 0 || K > tables::kMaxK) return std::nullopt;
    const auto syms = Partition::make(block.size(), K).create_source_block(block);
    auto r = Raptor::create(uint32_t(syms.size()));
    if (!r) return std::nullopt;
    for (const auto& [data, esi] : syms) {
        if (!r->add_encoding_symbol(data, esi)) return std::nullopt;
    }
    r->solve();
    return SourceBlockEncoder(std::move(*r));
}

std::optional<SourceBlockEncoder> SourceBlockEncoder::create_rfc5053(std::span<const uint8_t> block, uint16_t T,
                                                                     SubBlocking sub) {
    if (block.empty() || T == 0) return std::nullopt;
    const uint64_t K = (block.size() + T - 1) / T;
    if (K > tables::kMaxK) return std::nullopt;
    auto sizes = sub_sizes(T, sub.N == 0 ? SubBlocking{} : sub);
    if (!sizes) return std::nullopt;
    auto r = Raptor::create(uint32_t(K));
    if (!r) return std::nullopt;
    auto byte = [&](uint64_t pos) -> uint8_t { return pos < block.size() ? block[pos] : 0; };
    std::vector<uint8_t> sym(T);
    for (uint32_t i = 0; i < K; ++i) {
        uint64_t block_off = 0, sym_off = 0;
        for (uint64_t size : *sizes) {
            for (uint64_t t = 0; t < size; ++t) sym[sym_off + t] = byte(block_off + i * size + t);
            block_off += K * size;
            sym_off += size;
        }
        if (!r->add_encoding_symbol(sym, i)) return std::nullopt;
    }
    r->solve();
    return SourceBlockEncoder(std::move(*r));
}

std::vector<uint8_t> SourceBlockEncoder::fountain(uint32_t esi) const {
    if (esi < raptor_.params().K) {
        if (const auto* r = raptor_.received(esi)) return std::vector<uint8_t>(r->begin(), r->end());
    }
    if (!raptor_.solved()) return {};
    return raptor_.lt_encode(esi);
}

std::pair<std::vector<std::vector<uint8_t>>, uint32_t> encode_source_block(std::span<const uint8_t> block, uint32_t K,
                                                                            uint32_t R) {
    auto enc = SourceBlockEncoder::create(block, K);
    if (!enc) return {{}, 0};
    std::vector<std::vector<uint8_t>> out;
    const uint32_t k = enc->K();
    if (!enc->can_repair()) R = 0;
    out.reserve(size_t(k) + R);
    for (uint64_t esi = 0; esi < uint64_t(k) + R; ++esi) out.push_back(enc->fountain(uint32_t(esi)));
    return {std::move(out), k};
}

}  // namespace raptor
