#include "flute/src/sender/fdt.hpp"

#include <algorithm>

#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"

namespace flute::sender {

namespace {
constexpr std::string_view kTarget = "flute::sender::fdt";
constexpr std::uint32_t kFdtIdSpace = 1u << 20;
}  // namespace

Fdt::Fdt(FdtConfig config, std::shared_ptr<ObserverList> observers, std::shared_ptr<ToiAllocator> allocator)
    : config_(std::move(config)), observers_(std::move(observers)), allocator_(std::move(allocator)) {
    next_id_ = config_.first_fdt_instance_id % kFdtIdSpace;
}

common::Result<u128> Fdt::add_file(std::shared_ptr<FileDesc> file) {
    const u128 toi = file->toi();
    if (toi == 0) return FluteError::make("TOI 0 is reserved for FDT instances");
    files_[toi] = file;
    waiting_.push_back(std::move(file));
    return toi;
}

bool Fdt::remove_object(u128 toi) {
    const auto it = files_.find(toi);
    if (it == files_.end()) return false;
    files_.erase(it);
    std::erase_if(waiting_, [&](const auto& f) { return f->toi() == toi; });
    return true;
}

std::shared_ptr<FileDesc> Fdt::get_file(u128 toi) const {
    const auto it = files_.find(toi);
    return it == files_.end() ? nullptr : it->second;
}

void Fdt::transfer_done(const std::shared_ptr<FileDesc>& file, SystemTime now) {
    file->transfer_done(now);
    if (file->toi() != 0) {
        observers_->dispatch(SenderEvent{SenderEvent::Kind::TransferEnded, file->toi()}, now);
        if (files_.contains(file->toi())) {
            common::log::info(kTarget, "Stop transmission of {} toi={}", file->object().content_location,
                              u128_to_string(file->toi()));
            if (!file->is_expired()) {
                common::log::debug(kTarget, "Transfer file again");
                waiting_.push_back(file);
            } else {
                files_.erase(file->toi());
            }
        } else {
            common::log::debug(kTarget, "Transfer is finished and file has been removed from FDT");
        }
    } else {
        common::log::debug(kTarget, "TSI={} Stop transmission of FDT", config_.tsi);
        if (file->is_expired() && current_fdt_ == file) current_fdt_.reset();
    }
}

std::shared_ptr<FileDesc> Fdt::get_next_fdt_transfer(SystemTime now) {
    if (current_fdt_ && current_fdt_->is_transferring()) return nullptr;
    std::shared_ptr<FileDesc> candidate;
    if (fdt_queue_.empty()) {
        bool publish_now = true;
        if (current_fdt_ && last_publication_) {
            const auto e = now > *last_publication_ ? std::chrono::duration_cast<Duration>(now - *last_publication_)
                                                    : Duration::zero();
            const auto l = config_.lifetime;
            publish_now = l > std::chrono::seconds(30) ? e > l - std::chrono::seconds(5) : e >= l;
        }
        if (publish_now) {
            common::log::debug(kTarget, "FDT will expire soon, publish new version");
            (void)publish(now);
        }
    }
    if (fdt_queue_.empty()) {
        candidate = current_fdt_;
        if (!candidate) return nullptr;
    } else {
        current_fdt_ = fdt_queue_.front();
        fdt_queue_.pop_front();
        candidate = current_fdt_;
    }
    if (!candidate->should_transfer_now(0, config_.lists_only_active_files, now)) return nullptr;
    common::log::debug(kTarget, "TSI={} Start transmission of FDT", config_.tsi);
    candidate->transfer_started(now);
    return candidate;
}

std::shared_ptr<FileDesc> Fdt::get_next_file_transfer(std::uint32_t priority, SystemTime now) {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& f) {
        return f->should_transfer_now(priority, config_.lists_only_active_files, now);
    });
    if (it == waiting_.end()) return nullptr;
    auto file = *it;
    waiting_.erase(it);
    common::log::info(kTarget, "Start transmission of {} toi={}", file->object().content_location,
                      u128_to_string(file->toi()));
    observers_->dispatch(SenderEvent{SenderEvent::Kind::TransferStarted, file->toi()}, now);
    file->transfer_started(now);
    if (config_.lists_only_active_files) (void)publish(now);
    return file;
}

common::Result<std::vector<std::uint8_t>> Fdt::to_xml(SystemTime now) const {
    FdtInstance inst;
    const auto lifetime_s = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(config_.lifetime).count());
    const auto ntp = system_time_to_ntp(now);
    inst.expires = ntp.ok() ? std::to_string((*ntp >> 32) + lifetime_s) : std::to_string(lifetime_s);
    inst.complete = complete_;
    if (config_.default_oti.fec_encoding_id != FECEncodingID::RaptorQ) {
        const auto a = config_.default_oti.get_attributes();
        inst.fec_oti_fec_encoding_id = a.fec_encoding_id;
        inst.fec_oti_fec_instance_id = a.fec_instance_id;
        inst.fec_oti_maximum_source_block_length = a.maximum_source_block_length;
        inst.fec_oti_encoding_symbol_length = a.encoding_symbol_length;
        inst.fec_oti_max_number_of_encoding_symbols = a.max_number_of_encoding_symbols;
        inst.fec_oti_scheme_specific_info = a.scheme_specific_info;
    }
    for (const auto& [toi, file] : files_) {
        if (config_.lists_only_active_files && !file->is_transferring()) continue;
        inst.file.push_back(file->to_file_xml(now));
        // The encryption element's prefix has no default declaration: declare it where used.
        if (inst.file.back().encryption) inst.xmlns_tarvo_2025 = std::string(kTarvo2025Namespace);
    }
    inst.schema_version = 4;
    inst.delimiter = 0;
    if (config_.groups) inst.group = *config_.groups;
    auto xml = inst.to_xml(true, 2);
    if (!xml.ok()) return FluteError::make(xml.error().message);
    const std::string& s = *xml;
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

common::Result<void> Fdt::publish(SystemTime now) {
    SK_TRY(auto xml, to_xml(now));
    std::optional<EncryptionKey> key;
    if (config_.key_source) key = config_.key_source->get_key();
    ObjectOptions o;
    o.content_type = "text/xml";
    o.content_location = "file:///";
    o.max_transfer_count = 1;
    o.repeat = config_.repeat;
    o.groups = config_.groups;
    o.cenc = config_.cenc;
    o.inband_cenc = true;
    o.md5 = true;
    if (key) o.oti = config_.default_oti;
    auto obj = ObjectDesc::create_with_content(std::move(xml), std::move(o), key ? &*key : nullptr);
    if (key) key->wipe();
    if (!obj.ok()) return std::move(obj).error();
    auto object = std::move(obj).value();
    object->set_toi(allocator_->allocate_toi_fdt());
    SK_TRY(auto file, FileDesc::make(0, std::move(object), config_.default_oti, next_id_, config_.sender_current_time));
    file->set_published();
    fdt_queue_.push_back(std::move(file));
    next_id_ = (next_id_ + 1) % kFdtIdSpace;
    last_publication_ = now;
    for (auto& [toi, f] : files_) f->set_published();
    return {};
}

}  // namespace flute::sender
