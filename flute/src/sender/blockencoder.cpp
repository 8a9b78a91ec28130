#include "flute/src/sender/blockencoder.hpp"

#include <algorithm>

#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"

namespace flute::sender {

namespace {
constexpr std::string_view kTarget = "flute::sender::blockencoder";
}

common::Result<BlockEncoder> BlockEncoder::make(std::shared_ptr<FileDesc> file, std::size_t window,
                                                bool close_object_wanted, std::uint16_t symbols_per_packet) {
    BlockEncoder e;
    if (const auto* s = file->object().source.stream()) {
        std::lock_guard lock(*s->mutex);
        auto r = s->stream->seek(0);
        if (!r.ok()) {
            common::log::error(kTarget, "{}", r.error().message);
            return std::move(r).error();
        }
    }
    const std::uint64_t tl = file->object().transfer_length;
    if (tl > 0) {
        // The same cut as the receiver's (Partition[Kt, Z] for Raptor and RaptorQ).
        SK_TRY(e.part_, source_blocks(file->oti(), tl));
    }
    e.file_ = std::move(file);
    e.window_ = std::max<std::size_t>(1, window);
    e.symbols_per_packet_ = std::max<std::uint16_t>(1, symbols_per_packet);
    e.close_object_wanted_ = close_object_wanted;
    e.exhausted_ = tl == 0;
    return e;
}

void BlockEncoder::fill() {
    const ObjectDesc& obj = file_->object();
    const Oti& oti = file_->oti();
    while (!exhausted_ && blocks_.size() < window_) {
        if (next_sbn_ >= part_.nb_blocks) {
            exhausted_ = true;
            break;
        }
        const std::uint64_t want = part_.block_length(next_sbn_);
        if (const auto* b = obj.source.buffer()) {
            common::log::debug(kTarget, "Read block nb {}", next_sbn_);
            const std::uint64_t end = std::min<std::uint64_t>(b->bytes.size(), read_offset_ + want);
            auto block = Block::new_from_buffer(next_sbn_, std::span(b->bytes).subspan(read_offset_, end - read_offset_), oti);
            if (!block.ok()) {
                exhausted_ = failed_ = true;
                break;
            }
            blocks_.push_back(std::move(block).value());
            ++next_sbn_;
            read_offset_ = end;
            exhausted_ = end >= b->bytes.size() || next_sbn_ >= part_.nb_blocks;
            common::log::debug(kTarget, "offset={}/{} end={}", read_offset_, b->bytes.size(), exhausted_);
        } else {
            const auto& s = *obj.source.stream();
            common::log::info(kTarget, "Read block nb {}", next_sbn_);
            std::vector<std::uint8_t> buf(want, 0);
            std::size_t got = 0;
            {
                std::lock_guard lock(*s.mutex);
                // Short reads are completed: a block is encoded only once it is whole.
                while (got < buf.size()) {
                    auto r = s.stream->read(std::span(buf).subspan(got));
                    if (!r.ok()) {
                        common::log::error(kTarget, "Fail to read file {}", r.error().message);
                        failed_ = true;
                        break;
                    }
                    if (*r == 0) break;
                    got += *r;
                }
            }
            if (failed_ || got < buf.size()) {
                // The stream ended before its announced length: the object cannot be sent whole.
                if (!failed_) common::log::error(kTarget, "Fail to read file {}", "stream shorter than its transfer length");
                exhausted_ = failed_ = true;
                break;
            }
            auto block = Block::new_from_buffer(next_sbn_, buf, oti);
            if (!block.ok()) {
                exhausted_ = failed_ = true;
                break;
            }
            blocks_.push_back(std::move(block).value());
            ++next_sbn_;
            read_offset_ += got;
            exhausted_ = next_sbn_ >= part_.nb_blocks;
        }
    }
}

bool BlockEncoder::all_blocks_done() const {
    return std::all_of(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.is_empty(); });
}

std::optional<Pkt> BlockEncoder::read(bool force_close) {
    if (closed_) return std::nullopt;
    if (force_close) closed_ = true;
    const ObjectDesc& obj = file_->object();
    for (;;) {
        fill();
        if (blocks_.empty()) {
            if (packets_given_ > 0) return std::nullopt;
            if (failed_ || obj.transfer_length != 0) {
                // Nothing could be read or encoded: end the transfer without any packet rather
                // than announce an empty object as complete.
                closed_ = true;
                return std::nullopt;
            }
            common::log::debug(kTarget, "Empty file ? Send a pkt containing close object flag");
            ++packets_given_;
            closed_ = true;
            Pkt p;
            p.toi = file_->toi();
            p.transfer_length = 0;
            p.fdt_id = file_->fdt_instance_id();
            p.cenc = obj.cenc;
            p.inband_cenc = obj.inband_cenc;
            p.close_object = true;
            p.sender_current_time = file_->sender_current_time();
            if (file_->toi() == 0 && obj.encryption) p.encryption_params = obj.encryption;
            return p;
        }
        if (next_block_ >= blocks_.size()) next_block_ = 0;
        Block& block = blocks_[next_block_];
        auto shard = block.read();
        if (!shard) {
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(next_block_));
            continue;
        }
        ++next_block_;
        if (shard->is_source_symbol) source_bytes_given_ += shard->data.size();
        ++packets_given_;
        Pkt p;
        p.toi = file_->toi();
        p.transfer_length = obj.transfer_length;
        p.fdt_id = file_->fdt_instance_id();
        p.payload.assign(shard->data.begin(), shard->data.end());
        // Further symbols of the same block follow in the same packet while they are
        // consecutive and every one before them is full length (only a block's last symbol may
        // be shorter, so a receiver can cut the payload at E).
        const std::uint64_t e = file_->oti().encoding_symbol_length;
        std::uint32_t last_esi = shard->esi;
        std::uint64_t last_size = shard->data.size();
        for (std::uint16_t n = 1; n < symbols_per_packet_ && last_size == e; ++n) {
            const auto* next = block.peek();
            if (!next || next->esi() != last_esi + 1) break;
            auto more = block.read();
            if (more->is_source_symbol) source_bytes_given_ += more->data.size();
            p.payload.insert(p.payload.end(), more->data.begin(), more->data.end());
            last_esi = more->esi;
            last_size = more->data.size();
        }
        p.esi = shard->esi;
        p.sbn = shard->sbn;
        p.source_block_length = static_cast<std::uint32_t>(block.nb_source_symbols());
        p.cenc = obj.cenc;
        p.inband_cenc = obj.inband_cenc;
        p.sender_current_time = file_->sender_current_time();
        if (file_->toi() == 0 && obj.encryption) p.encryption_params = obj.encryption;
        // With interleaved blocks and repair symbols, blocks finish in any order: only the very
        // last packet of the transfer closes the object.
        p.close_object = force_close || (close_object_wanted_ && !failed_ && exhausted_ && all_blocks_done());
        return p;
    }
}

}  // namespace flute::sender
