/*
 * Turns the packets of one object into ordered writes on a writer obtained from the session's
 * factory. Packets and the matching FDT entry each supply part of what is needed: FEC parameters,
 * transfer length, content encoding, encryption and instance id. Once enough is known, the object
 * is partitioned into blocks, a writer is opened and cached packets are replayed. After that,
 * packets feed the block decoders, and completed blocks go out through the block writer. `state_`
 * drives it all: packets are taken only while it is Receiving, and leaving that state frees blocks
 * and cache. Both entry points, `push` and `attach_fdt`, run the same idempotent setup steps, so
 * either may come first.
 */
#include "flute/src/receiver/objectreceiver.hpp"

#include <algorithm>

#include "common/src/log.hpp"
#include "flute/src/receiver/lazyfmt.hpp"
#include "flute/src/common/partition.hpp"
#include "flute/src/tools/error.hpp"
#include "flute/src/tools/sessionlog.hpp"

namespace flute {

namespace {

constexpr std::string_view kTarget = "flute::receiver::objectreceiver";

std::string opt_cenc_debug(const std::optional<Cenc>& c) {
    return c ? "Some(" + std::string(cenc_name(*c)) + ")" : std::string("None");
}

std::string opt_text_debug(const std::optional<std::string>& s) {
    return s ? "Some(" + common::debug_quote(*s) + ")" : std::string("None");
}

std::string error_debug(const common::IoError& e) { return "FluteError(" + e.debug() + ")"; }

std::string encryption_debug(const Encryption& e) {
    return "Encryption { algorithm: " + common::debug_quote(e.algorithm) +
           ", key_id_ref: " + common::debug_quote(e.key_id_ref) + ", nonce: " + common::debug_quote(e.nonce) + " }";
}

}  // namespace

std::string_view object_state_name(ObjectState s) {
    switch (s) {
        case ObjectState::Receiving: return "Receiving";
        case ObjectState::Completed: return "Completed";
        case ObjectState::Interrupted: return "Interrupted";
        case ObjectState::Error: return "Error";
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler can
    // still warn when a new enumerator is left out.
    return "Error";
}

std::string_view writer_session_state_name(ObjectWriterSessionState s) {
    switch (s) {
        case ObjectWriterSessionState::Idle: return "Idle";
        case ObjectWriterSessionState::Closed: return "Closed";
        case ObjectWriterSessionState::Opened: return "Opened";
        case ObjectWriterSessionState::Error: return "Error";
    }
    return "Error";
}

// Members are initialized in the order the header declares them: `own_clock_`, then `clock_`, then
// `last_activity_`. The last one reads through `clock_`, so moving these declarations would read
// an unset pointer.
ObjectReceiver::ObjectReceiver(const UDPEndpoint& endpoint, std::uint64_t tsi, u128 toi,
                               std::optional<std::uint32_t> /*fdt_instance_id*/, ObjectWriterBuilderPtr builder,
                               std::uint64_t max_size_allocated, SystemTime now, const InputClock* clock)
    : toi_(toi),
      tsi_(tsi),
      endpoint_(endpoint),
      max_size_allocated_(max_size_allocated),
      object_writer_builder_(std::move(builder)),
      clock_(clock ? clock : &own_clock_),
      last_activity_(clock_->now()),
      last_timestamp_(now) {
    // TOI 0 is the FDT itself, which has no File entry to name it, so it gets a fixed location for
    // logs and metadata.
    if (toi == 0) content_location_ = "flute://fdt";
    common::log::debug(kTarget, "Create new Object Receiver with toi {}", lazy([&] { return u128_to_string(toi); }));
}

// Without a writer session nobody waits for an outcome, so the object goes silently. A Closed
// session is silent too, as its writer has already been told of completion.
ObjectReceiver::~ObjectReceiver() {
    if (!object_writer_) return;
    const auto ws = object_writer_->state;
    const auto drop_line = [&] {
        session_log::log(LogKind::Object, quiet_drop_ ? common::log::Level::Debug : common::log::Level::Error, kTarget,
                         "Drop object received with state {} TOI={} Endpoint={} Content-Location={}",
                         writer_session_state_name(ws), lazy([&] { return u128_to_string(toi_); }),
                         lazy([&] { return endpoint_.debug(); }), opt_text_debug(content_location_));
    };
    if (ws == ObjectWriterSessionState::Idle || ws == ObjectWriterSessionState::Opened) {
        drop_line();
        // The writer is still waiting for an outcome, so it gets one here. A destructor receives
        // no time, hence the time of the last push or attach.
        error("Drop object in open state, pkt missing ?", last_timestamp_, false);
    } else if (ws == ObjectWriterSessionState::Error) {
        if (state_ == ObjectState::Interrupted) {
            session_log::log(LogKind::Object, quiet_drop_ ? common::log::Level::Debug : common::log::Level::Warn, kTarget,
                             "Interrupted object  TOI={} Endpoint={} Content-Location={}",
                              lazy([&] { return u128_to_string(toi_); }), lazy([&] { return endpoint_.debug(); }),
                              opt_text_debug(content_location_));
        } else {
            drop_line();
        }
    }
}

// Blocks, cache and their counters are reset together, or the budgets would count memory already
// freed. `blocks_offset_` stays, so blocks already written still count as completed. References
// and iterators into `blocks_` are dead after this call.
void ObjectReceiver::clear_blocks() {
    blocks_.clear();
    nb_allocated_blocks_ = 0;
    total_allocated_blocks_size_ = 0;
    cache_.clear();
    cache_size_ = 0;
}

// Ends the object: sets the final state, tells the writer if there is one, then frees the memory.
// It doesn't check whether the object had already ended, so callers must not use it after
// completion.
void ObjectReceiver::error(std::string_view message, SystemTime now, bool interrupted) {
    common::log::debug(kTarget, "{}", message);
    state_ = interrupted ? ObjectState::Interrupted : ObjectState::Error;
    if (object_writer_) {
        object_writer_->state = ObjectWriterSessionState::Error;
        if (object_writer_->writer) {
            if (interrupted) {
                object_writer_->writer->interrupted(now);
            } else {
                object_writer_->writer->error(now);
            }
        }
    }
    clear_blocks();
}

std::uint64_t ObjectReceiver::nb_block_completed() const {
    // Blocks below the offset were written and erased, so they are counted by number. With offset
    // 3, block 3 partial and block 5 complete but held, the result is 4.
    std::uint64_t n = blocks_offset_;
    for (const auto& [sbn, b] : blocks_) {
        if (b.completed()) ++n;
    }
    return n;
}

void ObjectReceiver::push(const AlcPkt& pkt, SystemTime now) {
    // Kept up to date even for an ended object, before the state check.
    last_timestamp_ = now;
    if (!receiving()) return;
    // Only the object's own clock is moved here. A shared clock is moved by the session, and this
    // class holds it through a const pointer.
    if (clock_ == &own_clock_) own_clock_.advance(now);
    last_activity_ = clock_->now();

    // An FDT object takes its instance id from its own packets. `init_object_writer` refuses to
    // run without one, and other objects get theirs from `attach_fdt`.
    if (!fdt_instance_id_ && pkt.lct.toi == 0 && pkt.fdt_info) fdt_instance_id_ = pkt.fdt_info->fdt_instance_id;

    // The first source to give the encoding wins. An FDT packet without one means Null at once, as
    // no entry will supply it later; another object stays undecided until a packet or its FDT
    // entry tells.
    if (!cenc_) {
        cenc_ = pkt.cenc;
        if (!cenc_ && toi_ == 0) {
            common::log::debug(kTarget, "Force Cenc to Null for the FDT");
            cenc_ = Cenc::Null;
        } else if (pkt.cenc) {
            common::log::debug(kTarget, "Set cenc from pkt {}", opt_cenc_debug(cenc_));
        }
    }

    if (!encryption_params_ && pkt.encryption_params) encryption_params_ = *pkt.encryption_params;

    if (!oti_ && pkt.oti) {
        oti_ = *pkt.oti;
        // Copied before the assignment below, so that the check compares with what the FDT gave
        // earlier. That value wins: with 1000 known and 1200 in the packet, a warning is logged
        // and 1000 stays.
        const auto known = transfer_length_;
        if (!transfer_length_) transfer_length_ = pkt.transfer_length;
        if (!pkt.transfer_length) {
            session_log::warn(LogKind::Object, kTarget, "Bug? Pkt contains OTI without transfer length");
            error("Bug? Pkt contains OTI without transfer length", now, false);
            return;
        }
        if (known && *known != *pkt.transfer_length) {
            session_log::warn(LogKind::Object, kTarget, "Transfer length mismatch {} != {}", *known,
                              *pkt.transfer_length);
        }
        if (!cenc_) session_log::warn(LogKind::Object, kTarget, "Cenc is unknown ?");
    }

    // The order matters: replaying needs the partition, and opening the writer first lets replayed
    // blocks be written as they complete. Each step does nothing until its inputs are known, so
    // all three can run on each packet.
    init_blocks_partitioning();
    init_object_writer(now);
    push_from_cache(now);
    // The setup or a replayed packet may have completed or failed the object, in which case the
    // current packet is no longer wanted.
    if (!receiving()) return;

    if (!oti_) {
        // Without FEC parameters the payload ID can't be parsed, so the packet is cached. An empty
        // cache marks the first such packet, which keeps the warning from being repeated for those
        // after it.
        if (cache_size_ == 0 && fdt_instance_id_) {
            session_log::warn(LogKind::Object, kTarget,
                              "TSI={} TOI={} Packet without FTI and no FEC parameters in its FDT entry", tsi_,
                              lazy([&] { return u128_to_string(toi_); }));
        } else if (cache_size_ == 0) {
            session_log::warn(LogKind::Object, kTarget, "TSI={} TOI={} Packet without FTI received before the FDT",
                              tsi_, lazy([&] { return u128_to_string(toi_); }));
        }
        const std::uint64_t len = pkt.data.size();
        // The budget is compared with what is already cached, not with the sum: with a budget of
        // 1000 and 990 cached, a packet of 100 is kept and the next one ends the object. The
        // second test catches a sum that wraps around 64 bits.
        if (cache_size_ < max_size_allocated_ && cache_size_ + len >= cache_size_) {
            cache_.push_back(pkt.to_cache());
            cache_size_ += len;
        } else if (cache_size_ >= max_size_allocated_) {
            (void)FluteError::make("Pkt cache is full");
            error("Fail to push pkt to cache", now, false);
        } else {
            (void)FluteError::make("add overflow");
            error("Fail to push pkt to cache", now, false);
        }
        return;
    }

    // `push_to_block` reports failure by its result and at most sets `state_`. This call is what
    // tells the writer and frees the blocks.
    if (!push_to_block(pkt, now).ok()) error("Fail to push pkt to block", now, false);
}

// Needs `oti_` to be set, which `push` and `push_from_cache` ensure before they call it. Success
// means only that the packet was dealt with: it may have been ignored, or have ended the object.
common::Result<void> ObjectReceiver::push_to_block(const AlcPkt& pkt, SystemTime now) {
    const Oti& oti = *oti_;
    SK_TRY(const PayloadID pid, parse_payload_id(pkt, oti));
    const std::uint64_t sbn = pid.sbn;

    // An empty object has no blocks to decode, so a packet is enough to complete it. No block
    // writer exists for it either, and the writer gets `complete` without any data.
    if (transfer_length_ && *transfer_length_ == 0) {
        state_ = ObjectState::Completed;
        if (object_writer_) {
            object_writer_->state = ObjectWriterSessionState::Closed;
            if (object_writer_->writer) object_writer_->writer->complete(now);
        }
        clear_blocks();
        return common::ok();
    }

    // Blocks below the offset are already written, so this is a late or repeated packet. It is
    // skipped rather than returned on, because its close flag is still looked at below.
    bool ignored = sbn < blocks_offset_;
    if (!ignored) {
        const std::uint64_t index = sbn - blocks_offset_;
        // The distance is counted from the first unwritten block, so the window moves on with the
        // writing. At offset 10, block 4106 is accepted and block 4107 ends the object.
        if (index > kMaxBlocksAhead) {
            session_log::error(LogKind::Object, kTarget,
                               "Request to allocate {} blocks which is greater than the max {}", index,
                               kMaxBlocksAhead);
            state_ = ObjectState::Error;
            return FluteError::make("Too many blocks allocated");
        }
        if (!pid.source_block_length && partition_ && sbn >= partition_->nb_blocks) {
            // Beyond the object's last block: such a block could never be written.
            common::log::debug(kTarget, "TOI={} ignore block {} of {}", lazy([&] { return u128_to_string(toi_); }), sbn,
                               partition_->nb_blocks);
            ignored = true;
        }
    }
    if (!ignored) {
        // Creates the slot if it is new. A completed block still held takes no more symbols, so
        // repeats of it cost nothing.
        BlockDecoder& block = blocks_[sbn];
        if (!block.completed()) {
            if (!block.initialized()) {
                std::uint64_t k = 0;
                std::uint64_t block_length = 0;
                const std::uint64_t e = oti.encoding_symbol_length;
                // A source block length carried by the packet takes precedence over the partition:
                // 10 symbols of 1400 bytes give a block of 14000. With neither, both values stay 0
                // and go to the decoder's `init` as such.
                if (pid.source_block_length) {
                    k = *pid.source_block_length;
                    block_length = k * e;
                } else if (partition_) {
                    block_length = partition_->block_length(sbn);
                    k = partition_->nb_source_symbols(sbn);
                }
                // The budget applies from the third block in progress. With a budget of 1000000
                // and blocks of 700000, two are accepted and the third ends the object, unless one
                // was written in between.
                if (nb_allocated_blocks_ > 1 && max_size_allocated_ < block_length + total_allocated_blocks_size_) {
                    session_log::error(LogKind::Object, kTarget,
                                       "NB Allocated blocks={}/{} total_allocated={}/{} block_length={}",
                                       nb_allocated_blocks_, blocks_.size(), total_allocated_blocks_size_,
                                       max_size_allocated_, block_length);
                    state_ = ObjectState::Error;
                    return FluteError::make("Maximum number of blocks allocated is reached");
                }
                common::log::debug(kTarget, "Init block {} with length {}", sbn, block_length);
                if (!block
                         .init(oti, static_cast<std::uint32_t>(std::min<std::uint64_t>(k, UINT32_MAX)), block_length,
                               static_cast<std::uint32_t>(sbn))
                         .ok()) {
                    state_ = ObjectState::Error;
                    return FluteError::make("Fail to init source block decoder");
                }
                // Counted only once the decoder is initialized; `write_blocks` gives the same
                // amounts back when the block is written.
                nb_allocated_blocks_ += 1;
                total_allocated_blocks_size_ += block_length;
            }
            block.push(pkt, pid);
            if (block.completed()) {
                common::log::debug(kTarget, "block {} is completed", sbn);
                // This may erase the block or clear the whole map, so `block` must not be used
                // after it.
                SK_TRY_VOID(write_blocks(sbn, now));
            }
        }
    }

    // Checked after the payload was used, so a last packet that both completes the object and
    // carries the flag leaves it Completed. If anything is still lacking, the object is
    // interrupted.
    if (pkt.lct.close_object && receiving()) error("No more packet for this object", now, true);
    return common::ok();
}

// Writes completed blocks from `first` on, until a gap, an incomplete block or a refusal. If block
// 1 completes before block 0 and is refused, it stays held; the call made when block 0 completes
// then writes both.
common::Result<void> ObjectReceiver::write_blocks(std::uint64_t first, SystemTime now) {
    // Not an error: blocks may complete before the FDT arrives. They stay in the map until
    // `attach_fdt` opens the writer and calls this from block 0.
    if (!object_writer_ || object_writer_->state != ObjectWriterSessionState::Opened || !block_writer_) {
        return common::ok();
    }
    ObjectWriter& writer = *object_writer_->writer;
    for (std::uint64_t i = first;; ++i) {
        if (i < blocks_offset_) break;
        auto it = blocks_.find(i);
        if (it == blocks_.end() || !it->second.completed()) break;
        if (i > UINT32_MAX) break;
        SK_TRY(const bool written, block_writer_->write(static_cast<std::uint32_t>(i), it->second, writer, now));
        // Not accepted now: the decoder is kept whole so that a later call can offer the block
        // again.
        if (!written) break;
        // The size must be read before the slot is erased or deallocated below. The minimum keeps
        // the unsigned total from wrapping below zero.
        total_allocated_blocks_size_ -= std::min(total_allocated_blocks_size_, it->second.block_size());
        if (nb_allocated_blocks_ > 0) nb_allocated_blocks_ -= 1;
        // Only the first unwritten block moves the offset. Another written block frees its memory
        // but keeps its slot, as the offset can't pass the blocks before it.
        if (i == blocks_offset_) {
            blocks_.erase(it);
            blocks_offset_ += 1;
        } else {
            it->second.deallocate();
        }
        if (!block_writer_->is_completed()) continue;

        const auto& computed = block_writer_->md5();
        // Compared only when the FDT gave an MD5 and one was computed. By now the writer has
        // received all the data, so it must be able to discard it when `error` follows.
        if (content_md5_ && computed && *content_md5_ != *computed) {
            const std::string msg =
                "MD5 does not match expects " + opt_text_debug(content_md5_) + " received " + opt_text_debug(computed);
            session_log::error(LogKind::Object, kTarget, "{} {}", msg, opt_text_debug(content_location_));
            // The function still returns ok after this: the writer has been told, and a failed
            // result would make the caller report the error a second time.
            error(msg, now, false);
        } else {
            state_ = ObjectState::Completed;
            object_writer_->state = ObjectWriterSessionState::Closed;
            writer.complete(now);
            // Invalidates `it`, so the loop has to end here. `writer` stays valid, as the session
            // is not touched.
            clear_blocks();
        }
        break;
    }
    return common::ok();
}

void ObjectReceiver::init_blocks_partitioning() {
    // Computed once, and only when both the FEC parameters and the length are known. Later packets
    // can't change how the object is cut.
    if (partition_ || !oti_ || !transfer_length_) return;
    const std::uint64_t l = *transfer_length_;
    auto p = source_blocks(*oti_, l);
    SourceBlocks sb;
    if (p.ok()) {
        sb = *p;
    } else {
        // No scheme record: cut the object as every other scheme does; the block decoder then
        // refuses the scheme with its own error.
        const auto bp = block_partitioning(oti_->maximum_source_block_length, l, oti_->encoding_symbol_length);
        sb.nb_blocks = bp.nb_blocks;
        sb.large_symbols = bp.a_large;
        sb.small_symbols = bp.a_small;
        sb.nb_large = bp.nb_a_large;
        sb.transfer_length = l;
        sb.symbol_length = oti_->encoding_symbol_length;
    }
    partition_ = sb;
    common::log::debug(kTarget, "toi={} transfer_length={} a_large={} a_small={} nb_a_large={} max_sb_length={}",
                       lazy([&] { return u128_to_string(toi_); }), l, sb.large_symbols, sb.small_symbols, sb.nb_large,
                       oti_->maximum_source_block_length);
    common::log::debug(kTarget, "oti={}", lazy([&] { return oti_debug(*oti_); }));
    common::log::debug(kTarget,
                       "Preallocate {} blocks of {} or {} symbols to decode a file of Some({}) bytes with toi {}",
                       sb.nb_blocks, sb.large_symbols, sb.small_symbols, l, lazy([&] { return u128_to_string(toi_); }));
}

void ObjectReceiver::init_object_writer(SystemTime now) {
    // Runs to the end at most once: a stored session or an ended object stops later calls.
    // Ordinary objects usually wait here for the FDT, which brings the instance id and settles the
    // encoding.
    if (object_writer_ || !receiving() || !fdt_instance_id_ || !cenc_ || !transfer_length_ || !oti_) return;
    const ObjectMetadata meta = create_meta();
    auto result = object_writer_builder_->new_object_writer(endpoint_, tsi_, toi_, meta, now);
    // The factory doesn't want the object. It counts as Completed without a writer, so later
    // packets are dropped and its destruction logs no error.
    if (result.kind == ObjectWriterBuilderResult::Kind::Ignore) {
        state_ = ObjectState::Completed;
        clear_blocks();
        return;
    }
    if (result.kind == ObjectWriterBuilderResult::Kind::Abort || !result.writer) {
        // Set directly rather than through `error`, as there is no writer to tell.
        state_ = ObjectState::Error;
        clear_blocks();
        return;
    }
    // The writer is asked only when there is an MD5 to compare with, and before it is moved into
    // the session below.
    if (content_md5_) enable_md5_check_ = result.writer->enable_md5_check();
    // Stored before the steps that can fail, so that `error` can reach the writer. A writer may
    // therefore get `error` without having been opened successfully.
    object_writer_ = ObjectWriterSession{std::move(result.writer), ObjectWriterSessionState::Idle};

    std::optional<StreamDecryptor> decryptor;
    if (encryption_params_) {
        common::log::info(kTarget, "Create decryptor with params {}", encryption_params_->debug());
        auto key = object_writer_builder_->get_decryption_key(endpoint_, tsi_, toi_, *encryption_params_, now);
        if (!key) {
            const FluteError e = FluteError::make("Fail to get decryption key");
            error("Fail to create decryptor " + e.debug(), now, false);
            return;
        }
        auto d = StreamDecryptor::make(*key, *encryption_params_);
        // Wiped before the result is checked, so the key doesn't linger on the failure path
        // either.
        key->wipe();
        if (!d.ok()) {
            error("Fail to create decryptor " + error_debug(d.error()), now, false);
            return;
        }
        decryptor.emplace(std::move(*d));
    }

    if (!object_writer_->writer->open(now).ok()) {
        error("Fail to create destination on storage", now, false);
        return;
    }
    // An object of length 0 gets no block writer: `push_to_block` completes it directly, and
    // `bytes_left` has nothing to report.
    if (*transfer_length_ != 0) {
        block_writer_.emplace(*transfer_length_, content_length_, *cenc_, std::move(decryptor), enable_md5_check_);
    }
    // Set last, as `write_blocks` takes Opened to mean that the destination is ready.
    object_writer_->state = ObjectWriterSessionState::Opened;
}

void ObjectReceiver::push_from_cache(SystemTime now) {
    // Without a partition the packets can't be assigned to blocks yet, so they stay cached for a
    // later call.
    if (!partition_ || (blocks_offset_ == 0 && partition_->nb_blocks == 0 && blocks_.empty())) return;
    while (!cache_.empty() && receiving()) {
        // Moved out before it is pushed: ending the object clears `cache_`, which would otherwise
        // destroy the packet in use.
        AlcPktCache cached = std::move(cache_.back());
        cache_.pop_back();
        const AlcPkt pkt = cached.to_pkt();
        if (!push_to_block(pkt, now).ok()) {
            error("Fail to push block", now, false);
            break;
        }
    }
    cache_.clear();
    // The loop doesn't lower the size packet by packet, so it is reset here once the cache is
    // empty.
    cache_size_ = 0;
}

bool ObjectReceiver::attach_fdt(std::uint32_t fdt_instance_id, const FdtInstance& fdt, SystemTime now) {
    // The lookup is skipped for an object already attached, as the call below then returns false
    // whatever the entry.
    return attach_fdt(fdt_instance_id, fdt, fdt_instance_id_ ? nullptr : fdt.get_file(toi_), now);
}

// Attaches once: a later instance, or one that doesn't list the object, changes only the
// timestamp. The entry fills in encoding, FEC parameters and encryption only where packets gave
// none. True says that the object was attached, not that it is still receiving, so check `state()`
// as well.
bool ObjectReceiver::attach_fdt(std::uint32_t fdt_instance_id, const FdtInstance& fdt, const File* file,
                                SystemTime now) {
    last_timestamp_ = now;
    if (fdt_instance_id_) return false;
    if (!file) return false;

    if (!cenc_) {
        Cenc c = Cenc::Null;
        if (file->content_encoding) {
            if (*file->content_encoding == "deflate")
                c = Cenc::Deflate;
            else if (*file->content_encoding == "zlib")
                c = Cenc::Zlib;
            else if (*file->content_encoding == "gzip")
                c = Cenc::Gzip;
        }
        cenc_ = c;
        common::log::debug(kTarget, "Set cenc from FDT {}", opt_cenc_debug(cenc_));
    }

    const bool file_has_length = file->transfer_length || file->fec_oti_transfer_length || file->content_length;
    bool missing_length = false;
    if (!oti_) {
        oti_ = fdt.get_oti_for_file(*file);
        if (oti_) {
            if (file_has_length) {
                transfer_length_ = file->get_transfer_length();
            } else {
                missing_length = true;
            }
        } else if (file_has_length) {
            const std::uint64_t fl = file->get_transfer_length();
            if (!transfer_length_)
                transfer_length_ = fl;
            else if (*transfer_length_ != fl)
                session_log::warn(LogKind::Object, kTarget, "Transfer length mismatch {} != {}", *transfer_length_, fl);
        }
    } else if (file_has_length) {
        // The FEC parameters came from packets along with a length, and that length stays. A
        // different value in the entry is only logged, since blocks may already have been cut by
        // the first one.
        const std::uint64_t fl = file->get_transfer_length();
        if (!transfer_length_)
            transfer_length_ = fl;
        else if (*transfer_length_ != fl)
            session_log::warn(LogKind::Object, kTarget, "Transfer length mismatch {} != {}", *transfer_length_, fl);
    }

    if (!encryption_params_ && file->encryption) {
        auto params = file->encryption->to_params();
        if (!params.ok()) {
            session_log::error(LogKind::Object, kTarget, "Fail to parse encryption params {}",
                               encryption_debug(*file->encryption));
            error("Fail to parse encryption params ", now, false);
            return false;
        }
        encryption_params_ = std::move(*params);
    }

    content_location_ = file->content_location;
    // Groups of the whole FDT come first, followed by those of the file.
    groups_ = fdt.group;
    groups_.insert(groups_.end(), file->group.begin(), file->group.end());
    content_md5_ = file->content_md5;
    content_length_ = file->content_length;
    content_type_ = file->content_type;
    e_tag_ = file->file_etag;
    // Must be set before `init_object_writer` below, which does nothing without it. It also makes
    // later attach calls return false.
    fdt_instance_id_ = fdt_instance_id;
    cache_control_ = file->get_object_cache_control(fdt.get_expiration_date());

    if (missing_length) {
        // The FEC parameters come from the FDT but the entry gives no length: the object cannot
        // be cut into blocks, and reporting it complete and empty would be wrong.
        (void)FluteError::make("Transfer length is not set in the FDT entry");
        error("Transfer length is not set in the FDT entry", now, false);
        return true;
    }

    init_blocks_partitioning();
    init_object_writer(now);
    push_from_cache(now);
    // Writes the blocks that completed while there was no writer. If replayed packets have already
    // moved the offset past 0, the loop stops at once.
    if (receiving() && !write_blocks(0, now).ok()) error("Fail to write blocks to storage", now, false);
    push_from_cache(now);
    return true;
}

ObjectMetadata ObjectReceiver::create_meta() const {
    ObjectMetadata m;
    m.content_location = content_location_.value_or("file:///");
    m.content_length = content_length_;
    m.transfer_length = transfer_length_;
    m.content_type = content_type_;
    if (!groups_.empty()) m.groups = groups_;
    m.md5 = content_md5_;
    m.e_tag = e_tag_;
    m.cache_control = cache_control_.value_or(ObjectCacheControl::no_cache());
    m.oti = oti_;
    m.cenc = cenc_;
    return m;
}

}  // namespace flute
