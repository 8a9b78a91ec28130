#include "flute/src/sender/filedesc.hpp"

#include <mutex>

#include "common/src/base64.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/log.hpp"
#include "flute/src/common/partition.hpp"
#include "flute/src/tools/error.hpp"

namespace flute::sender {

namespace {
constexpr std::string_view kTarget = "flute::sender::filedesc";

Duration elapsed(SystemTime from, SystemTime to) {
    return to > from ? std::chrono::duration_cast<Duration>(to - from) : Duration::zero();
}

std::string time_debug(SystemTime t) {
    return fmt::format("{}us", std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
}
}  // namespace

common::Result<void> check_oti_limits(const Oti& oti, std::uint64_t k, std::uint64_t nb_blocks) {
    if (oti.encoding_symbol_length == 0) return FluteError::make("Encoding Symbol Length is 0");
    if (oti.maximum_source_block_length == 0) return FluteError::make("Maximum Source Block Length is 0");
    const std::uint64_t p = oti.max_number_of_parity_symbols;
    switch (oti.fec_encoding_id) {
        case FECEncodingID::NoCode:
            // 16-bit SBN and ESI.
            if (k > 65536) return FluteError::make(fmt::format("No-code block of {} symbols exceeds 65536", k));
            if (nb_blocks > 65536) return FluteError::make(fmt::format("No-code object of {} blocks exceeds 65536", nb_blocks));
            break;
        case FECEncodingID::ReedSolomonGF28:
        case FECEncodingID::ReedSolomonGF28UnderSpecified:
            // A GF(2^8) code has at most 255 encoding symbols per block.
            if (p == 0 || k + p > 255) {
                return FluteError::make(fmt::format(
                    "Reed-Solomon GF(2^8) block of {} source and {} parity symbols is outside 1 <= parity, source + parity <= 255",
                    k, p));
            }
            break;
        case FECEncodingID::Raptor:
            if (k > 8192) return FluteError::make(fmt::format("Raptor block of {} source symbols exceeds 8192", k));
            if (k + p > 65536) return FluteError::make(fmt::format("Raptor block of {} encoding symbols exceeds 65536", k + p));
            break;
        case FECEncodingID::RaptorQ: {
            const auto* r = oti.raptorq();
            if (!r) return FluteError::make("Scheme specific for Raptorq not defined");
            if (k > 56403) return FluteError::make(fmt::format("RaptorQ block of {} source symbols exceeds 56403", k));
            if (k + p > (1u << 24)) return FluteError::make("RaptorQ encoding symbol IDs exceed 24 bits");
            if (r->symbol_alignment == 0 || oti.encoding_symbol_length % r->symbol_alignment != 0) {
                return FluteError::make("Encoding symbols length must be a multiple of Al");
            }
            if (r->sub_blocks_length == 0 || r->sub_blocks_length > oti.encoding_symbol_length / r->symbol_alignment) {
                return FluteError::make("RaptorQ sub-block count must be within 1 and T / Al");
            }
            break;
        }
        case FECEncodingID::ReedSolomonGF2M: return FluteError::make("Not implemented");
    }
    return {};
}

common::Result<std::shared_ptr<FileDesc>> FileDesc::make(std::uint32_t priority, std::unique_ptr<ObjectDesc> object,
                                                         const Oti& default_oti,
                                                         std::optional<std::uint32_t> fdt_instance_id,
                                                         bool sender_current_time) {
    Oti oti = object->oti ? *object->oti : default_oti;
    if (oti.fec_encoding_id == FECEncodingID::ReedSolomonGF2M) {
        return FluteError::make("Reed-Solomon GF(2^m) is not supported by the sender");
    }
    SK_TRY(const auto max_len, oti.max_transfer_length());
    const std::uint64_t tl = object->transfer_length;
    if (tl > max_len) {
        return FluteError::make(fmt::format(
            "Object transfer length of {} is bigger than {}, so is incompatible with the parameters of your OTI", tl, max_len));
    }
    const auto part = block_partitioning(oti.maximum_source_block_length, tl, oti.encoding_symbol_length);
    if (oti.fec_encoding_id == FECEncodingID::Raptor || oti.fec_encoding_id == FECEncodingID::RaptorQ) {
        const bool raptor = oti.fec_encoding_id == FECEncodingID::Raptor;
        if (raptor && !oti.raptor()) return FluteError::make("FEC Raptor is selected, however scheme parameters are not defined");
        if (!raptor && !oti.raptorq()) {
            return FluteError::make("FEC RaptorQ is selected, however scheme parameters are not defined");
        }
        const std::uint64_t limit = raptor ? 65535 : 255;
        if (part.nb_blocks > limit) {
            return FluteError::make(fmt::format("Object transfer length of {} requires the transmission of {} source blocks, the "
                                                "maximum is {}, your object is incompatible with the FEC parameters of your OTI",
                                                tl, part.nb_blocks, limit));
        }
        // An empty object still announces one block, so receivers never see Z = 0.
        const std::uint64_t z = std::max<std::uint64_t>(1, part.nb_blocks);
        if (raptor) {
            std::get<RaptorSchemeSpecific>(*oti.scheme_specific).source_blocks_length = static_cast<std::uint16_t>(z);
        } else {
            std::get<RaptorQSchemeSpecific>(*oti.scheme_specific).source_blocks_length = static_cast<std::uint8_t>(z);
        }
    }
    if (tl > 0) SK_TRY_VOID(check_oti_limits(oti, part.a_large, part.nb_blocks));

    auto f = std::shared_ptr<FileDesc>(new FileDesc());
    f->toi_ = object->toi_value();
    f->info_.not_before = object->start_time;
    f->object_ = std::move(object);
    f->priority_ = priority;
    f->oti_ = std::move(oti);
    f->fdt_instance_id_ = fdt_instance_id;
    f->sender_current_time_ = sender_current_time;
    return f;
}

std::uint64_t FileDesc::total_nb_transfer() const {
    std::shared_lock l(mutex_);
    return info_.total_nb_transfer;
}

bool FileDesc::can_transfer_be_stopped() const {
    if (object_->allow_immediate_stop.value_or(false)) return true;
    std::shared_lock l(mutex_);
    return info_.total_nb_transfer > 0;
}

void FileDesc::transfer_started(SystemTime now) {
    std::unique_lock l(mutex_);
    info_.transferring = true;
    info_.last_transfer_start = now;
    info_.packet_interval.reset();
    const std::uint64_t e = oti_.encoding_symbol_length;
    const std::uint64_t packets = e == 0 ? 0 : (object_->transfer_length + e - 1) / e;
    if (const auto& ta = object_->target_acquisition; ta && packets > 0) {
        if (ta->kind == TargetAcquisition::Kind::Within) {
            info_.packet_interval = Duration(static_cast<Duration::rep>(static_cast<double>(ta->within.count()) / packets));
        } else if (ta->kind == TargetAcquisition::Kind::Until) {
            if (ta->until <= now) {
                common::log::warn(kTarget, "Target acquisition time is in the past target={} now={} for={}",
                                  time_debug(ta->until), time_debug(now), object_->content_location);
            }
            info_.packet_interval = Duration(static_cast<Duration::rep>(static_cast<double>(elapsed(now, ta->until).count()) / packets));
        }
    }
    if (info_.packet_interval) info_.next_packet_time = now;
    else info_.next_packet_time.reset();
    if (info_.cycle_nb_transfer == object_->max_transfer_count && object_->repeat) info_.cycle_nb_transfer = 0;
}

void FileDesc::transfer_done(SystemTime now) {
    std::unique_lock l(mutex_);
    info_.transferring = false;
    info_.cycle_nb_transfer += 1;
    info_.total_nb_transfer += 1;
    info_.last_transfer_end = now;
}

bool FileDesc::is_expired() const {
    std::shared_lock l(mutex_);
    return info_.cycle_nb_transfer >= object_->max_transfer_count && !object_->repeat;
}

bool FileDesc::is_transferring() const {
    std::shared_lock l(mutex_);
    return info_.transferring;
}

std::optional<SystemTime> FileDesc::get_next_transfer_timestamp() const {
    std::shared_lock l(mutex_);
    return info_.next_packet_time;
}

void FileDesc::inc_next_transfer_timestamp() {
    std::unique_lock l(mutex_);
    if (info_.packet_interval && info_.next_packet_time) {
        const auto step = std::chrono::duration_cast<SystemTime::duration>(*info_.packet_interval);
        if (SystemTime::max() - *info_.next_packet_time >= step) *info_.next_packet_time += step;
    }
}

bool FileDesc::is_last_transfer() const {
    std::shared_lock l(mutex_);
    return !object_->repeat && info_.cycle_nb_transfer + 1 == object_->max_transfer_count;
}

bool FileDesc::should_transfer_now(std::uint32_t priority, bool publication_not_required, SystemTime now) const {
    if (priority != priority_) return false;
    if (!published_ && !publication_not_required) {
        common::log::warn(kTarget, "File with TOI {} is not published", u128_to_string(toi_));
        return false;
    }
    std::shared_lock l(mutex_);
    if ((info_.not_before && *info_.not_before > now) || info_.transferring) return false;
    if (info_.cycle_nb_transfer >= object_->max_transfer_count && object_->repeat && info_.last_transfer_start &&
        info_.last_transfer_end) {
        const auto ref = object_->repeat->kind == CarouselRepeat::Kind::DelayAfterEnd ? *info_.last_transfer_end
                                                                                      : *info_.last_transfer_start;
        return elapsed(ref, now) > object_->repeat->duration;
    }
    return true;
}

bool FileDesc::trigger_transfer_at(std::optional<SystemTime> at) {
    std::unique_lock l(mutex_);
    if (info_.transferring) return false;
    info_.last_transfer_start.reset();
    info_.last_transfer_end.reset();
    if (at) info_.not_before = at;
    return true;
}

File FileDesc::to_file_xml(SystemTime now) const {
    const ObjectDesc& o = *object_;
    File f;
    f.content_location = o.content_location;
    f.toi = u128_to_string(toi_);
    f.content_length = o.content_length;
    f.transfer_length = o.transfer_length;
    f.content_type = o.content_type;
    f.content_encoding = std::string(cenc_text(o.cenc));
    f.content_md5 = o.md5;
    const Oti* fec = nullptr;
    // Raptor, like RaptorQ, carries its number of source blocks per object: the FDT-level
    // attributes cannot describe it.
    if (oti_.fec_encoding_id == FECEncodingID::RaptorQ || oti_.fec_encoding_id == FECEncodingID::Raptor) fec = &oti_;
    else if (o.oti) fec = &*o.oti;
    if (fec) {
        const auto a = fec->get_attributes();
        f.fec_oti_fec_encoding_id = a.fec_encoding_id;
        f.fec_oti_fec_instance_id = a.fec_instance_id;
        f.fec_oti_maximum_source_block_length = a.maximum_source_block_length;
        f.fec_oti_encoding_symbol_length = a.encoding_symbol_length;
        f.fec_oti_max_number_of_encoding_symbols = a.max_number_of_encoding_symbols;
        f.fec_oti_scheme_specific_info = a.scheme_specific_info;
    }
    if (o.cache_control) f.cache_control = create_fdt_cache_control(*o.cache_control, now);
    f.file_etag = o.e_tag;
    if (o.propagation) {
        common::JsonWriter j;
        j.begin_object();
        for (const auto& [k, v] : *o.propagation) {
            j.key(k);
            j.value(v);
        }
        j.end_object();
        f.duved_propagator = common::base64::encode(j.str());
    }
    if (o.encryption) f.encryption = Encryption::from_params(*o.encryption);
    f.delimiter = 0;
    f.delimiter2 = 0;
    return f;
}

}  // namespace flute::sender
