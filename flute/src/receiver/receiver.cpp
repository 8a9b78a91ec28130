#include "flute/src/receiver/receiver.hpp"

#include <algorithm>
#include <vector>

#include "common/src/log.hpp"
#include "flute/src/receiver/lazyfmt.hpp"
#include "common/src/timefmt.hpp"
#include "flute/src/common/alccodec.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {

namespace {

constexpr std::string_view kTarget = "flute::receiver::receiver";

// An FDT File's TOI: optional "+", digits, at most 128 bits; anything else counts as 0.
u128 file_toi(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return common::parse_u128(text).value_or(0);
}

common::Result<PayloadID> inline_payload_id(const AlcPkt& pkt) {
    if (!alc_codec_for_codepoint(pkt.lct.cp)) {
        return FluteError::make("Codepoint " + std::to_string(pkt.lct.cp) + " not supported");
    }
    return get_fec_inline_payload_id(pkt);
}

}  // namespace

std::string duration_debug(std::chrono::nanoseconds d) {
    const auto ns = d.count();
    const bool neg = ns < 0;
    const auto a = static_cast<std::uint64_t>(neg ? -ns : ns);
    std::string frac = fmt::format("{:09}", a % 1000000000ull);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return fmt::format("{}{}{}{}s", neg ? "-" : "", a / 1000000000ull, frac.empty() ? "" : ".", frac);
}

Receiver::Receiver(const UDPEndpoint& endpoint, std::uint64_t tsi, ObjectWriterBuilderPtr builder,
                   std::optional<ReceiverConfig> config, std::shared_ptr<InputClock> clock)
    : config_(config.value_or(ReceiverConfig{})),
      endpoint_(endpoint),
      tsi_(tsi),
      clock_(clock ? std::move(clock) : std::make_shared<InputClock>()),
      last_activity_(clock_->now()),
      writer_(std::move(builder)) {}

Receiver::~Receiver() {
    common::log::info(kTarget, "Drop Flute Receiver");
    if (!fdt_history_.empty()) {
        const FdtInstance* inst = fdt_history_.front()->fdt_instance();
        if (inst && inst->full_fdt.value_or(false)) {
            const SystemTime now = last_timestamp_.value_or(std::chrono::system_clock::now());
            for (auto& [toi, meta] : objects_completed_) {
                common::log::info(kTarget, "Remove from cache {}", meta.content_location);
                meta.cache_control = ObjectCacheControl::expires_at(now);
                writer_->update_cache_control(endpoint_, tsi_, toi, meta, now);
            }
        }
    }
    // Object receivers still being written tell their writers `error` as they go.
    clear_objects();
    fdt_receivers_.clear();
    fdt_history_.clear();
}

std::vector<std::uint32_t> Receiver::fdt_history_ids() const {
    std::vector<std::uint32_t> out;
    for (const auto& f : fdt_history_) out.push_back(f->fdt_id());
    return out;
}

common::Result<void> Receiver::push_data(std::span<const std::uint8_t> data, SystemTime now) {
    last_timestamp_ = now;
    SK_TRY(const AlcPkt pkt, parse_alc_pkt(data));
    if (pkt.lct.tsi != tsi_) return common::ok();
    return push(pkt, now);
}

common::Result<void> Receiver::push(const AlcPkt& pkt, SystemTime now) {
    last_activity_ = clock_->advance(now);
    last_timestamp_ = now;
    if (pkt.lct.close_session) common::log::info(kTarget, "Close session");
    if (pkt.lct.toi == 0) return push_fdt_obj(pkt, now);
    return push_obj(pkt, now);
}

common::Result<void> Receiver::push_fdt_obj(const AlcPkt& pkt, SystemTime now) {
    if (!pkt.fdt_info) {
        if (pkt.lct.close_session || pkt.lct.close_object) return common::ok();
        return FluteError::make("FDT pkt received without FDT Extension");
    }
    const std::uint32_t fdt_id = pkt.fdt_info->fdt_instance_id;
    if (config_.object_receive_once) {
        for (const auto& f : fdt_history_) {
            if (f->fdt_id() == fdt_id) return common::ok();
        }
    }
    auto it = fdt_receivers_.find(fdt_id);
    if (it == fdt_receivers_.end()) {
        if (auto fin = fdt_finished_.find(fdt_id); fin != fdt_finished_.end()) {
            const auto pid = inline_payload_id(pkt);
            if (pid.ok() && continues(fin->second, *pid, now, false)) return common::ok();
            fdt_finished_.erase(fin);
        }
        auto receiver = std::make_unique<FdtReceiver>(endpoint_, tsi_, fdt_id, config_.enable_fdt_expiration_check,
                                                      now, writer_, clock_.get());
        if (!fdt_history_.empty()) receiver->set_previous(*fdt_history_.front());
        it = fdt_receivers_.emplace(fdt_id, std::move(receiver)).first;
    }
    FdtReceiver& fdt = *it->second;
    if (fdt.state() != FDTState::Receiving) {
        common::log::warn(kTarget, "TSI={} FDT state is {}, bug ?", tsi_, fdt_state_name(fdt.state()));
        return common::ok();
    }
    fdt.push(pkt, now);
    if (fdt.state() == FDTState::Complete) fdt.update_expired_state(now);
    switch (fdt.state()) {
        case FDTState::Receiving: return common::ok();
        case FDTState::Complete: fdt_complete(fdt_id, now); return common::ok();
        case FDTState::Error: return FluteError::make("Fail to decode FDT");
        case FDTState::Expired: {
            const SystemTime exp = fdt.get_expiration_time().value_or(now);
            common::log::warn(kTarget,
                              "TSI={} FDT has been received but is already expired expiration time={} server time={}",
                              tsi_, common::format_rfc3339(exp), common::format_rfc3339(fdt.get_server_time(now)));
            return common::ok();
        }
    }
    return common::ok();
}

void Receiver::fdt_complete(std::uint32_t fdt_id, SystemTime now) {
    if (!fdt_history_.empty()) {
        const std::uint32_t newest = fdt_history_.front()->fdt_id();
        if (fdt_id != newest && fdt_id != newest + 1) {
            // Right after the input started over (a replay's next pass) the numbering restarts too.
            common::log::log(input_restarted_ ? common::log::Level::Debug : common::log::Level::Warn, kTarget,
                             "TSI={} Previous FDT ID {} was current is {} is there an FDT missing ?", tsi_, newest,
                             fdt_id);
        }
    }
    input_restarted_ = false;
    auto it = fdt_receivers_.find(fdt_id);
    if (it == fdt_receivers_.end()) return;
    std::unique_ptr<FdtReceiver> fdt = std::move(it->second);
    fdt_receivers_.erase(it);
    remember_finished(fdt_finished_, fdt_id, fdt->symbols(), fdt->largest_gap(), now);

    if (const auto text = fdt->fdt_xml_str()) {
        const FdtInstance* inst = fdt->fdt_instance();
        std::optional<SystemTime> exp;
        if (inst) exp = inst->get_expiration_date();
        const SystemTime expires = exp.value_or(now);
        const auto start = fdt->receiver_start_time();
        const auto duration = now > start ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - start)
                                          : std::chrono::nanoseconds(0);
        ObjectMetadata meta = fdt->meta().value_or(ObjectMetadata{});
        if (!fdt->meta()) meta.content_location = "flute://fdt";
        writer_->fdt_received(endpoint_, tsi_, *text, expires, meta, duration, now, fdt->sender_current_time());
    }

    // The history keeps one copy of the File list while it does not change, and the bytes of its
    // newest instance only (to recognise a repetition).
    if (!fdt_history_.empty()) {
        fdt->share_files(*fdt_history_.front());
        fdt_history_.front()->release_xml();
    }
    fdt_history_.push_front(std::move(fdt));
    FdtReceiver& newest = *fdt_history_.front();
    const FdtInstance* inst = newest.fdt_instance();
    const std::vector<File>& files = newest.files();
    if (inst) {
        common::log::debug(kTarget, "TSI={} Attach FDT id {}", tsi_, newest.fdt_id());
        std::vector<u128> attached;
        for (auto& [toi, obj] : objects_) {
            if (obj->attach_fdt(newest.fdt_id(), *inst, newest.find_file(toi), now)) attached.push_back(toi);
        }
        for (const u128 toi : attached) check_object_state(toi, now);

        if (!files.empty()) {
            // The files' TOIs in the instance's order, and sorted to be searched.
            std::vector<u128> tois;
            tois.reserve(files.size());
            for (const auto& f : files) tois.push_back(file_toi(f.toi));
            std::vector<u128> sorted = tois;
            std::sort(sorted.begin(), sorted.end());
            const auto listed = [&](u128 toi) { return std::binary_search(sorted.begin(), sorted.end(), toi); };
            const bool full_fdt = inst->full_fdt.value_or(false);
            if (!full_fdt) {
                const std::size_t before = objects_completed_.size();
                std::size_t removed = 0;
                for (auto c = objects_completed_.begin(); c != objects_completed_.end();) {
                    if (!listed(c->first)) {
                        c = objects_completed_.erase(c);
                        ++removed;
                    } else {
                        ++c;
                    }
                }
                if (removed) common::log::debug(kTarget, "GC remove {} / {} objects", removed, before);
            }
            const std::optional<SystemTime> e = inst->get_expiration_date();
            if (full_fdt) {
                std::vector<u128> gone;
                for (const auto& [toi, meta] : objects_completed_) {
                    if (!listed(toi)) gone.push_back(toi);
                }
                if (!gone.empty()) {
                    std::set<std::string_view> locations;
                    for (const auto& f : files) locations.insert(f.content_location);
                    for (const u128 toi : gone) {
                        auto& meta = objects_completed_[toi];
                        if (!locations.count(meta.content_location)) {
                            meta.cache_control = ObjectCacheControl::expires_at(now + std::chrono::seconds(4));
                            writer_->update_cache_control(endpoint_, tsi_, toi, meta, now);
                        }
                    }
                    for (const u128 toi : gone) objects_completed_.erase(toi);
                }
            }
            for (std::size_t i = 0; i < files.size(); ++i) {
                const File& f = files[i];
                const u128 toi = tois[i];
                const ObjectCacheControl cc = f.get_object_cache_control(e);
                auto c = objects_completed_.find(toi);
                if (c != objects_completed_.end() && should_update(c->second.cache_control, cc)) {
                    c->second.cache_control = cc;
                    writer_->update_cache_control(endpoint_, tsi_, toi, c->second, now);
                }
            }
        }
    }
    while (fdt_history_.size() > kMaxFdtHistory) fdt_history_.pop_back();
}

ObjectReceiver* Receiver::hot_object(u128 toi) {
    for (const HotObject& h : hot_) {
        if (h.obj && h.toi == toi) return h.obj;
    }
    auto it = objects_.find(toi);
    if (it == objects_.end()) return nullptr;
    remember_hot(toi, it->second.get());
    return it->second.get();
}

void Receiver::remember_hot(u128 toi, ObjectReceiver* obj) {
    hot_[hot_next_] = HotObject{toi, obj};
    hot_next_ = (hot_next_ + 1) % kHotObjects;
}

common::Result<void> Receiver::push_obj(const AlcPkt& pkt, SystemTime now) {
    const u128 toi = pkt.lct.toi;
    // Most packets belong to an object in progress, which is neither completed nor in error.
    if (ObjectReceiver* hot = hot_object(toi)) {
        ObjectReceiver& obj = *hot;
        obj.push(pkt, now);
        if (const auto gap = obj.last_gap()) note_object_gap(*gap);
        if (!obj.restarted()) {
            if (obj.state() != ObjectState::Receiving) check_object_state(toi, now);
            return common::ok();
        }
        // The sender began its next pass before this one completed: this reception ends without
        // the object (it is not remembered as failed) and the pass is a reception of its own.
        common::log::debug(kTarget, "Object sent again before it completed tsi={} toi={}", tsi_,
                           lazy([&] { return u128_to_string(toi); }));
        obj.error("The sender started the object over", now, true);
        std::unique_ptr<ObjectReceiver> released = std::move(objects_.at(toi));
        erase_object(toi);
        released.reset();
        return new_object(pkt, now);
    }
    const auto done = objects_completed_.find(toi);
    if (done != objects_completed_.end() && config_.object_receive_once) return common::ok();
    std::optional<PayloadID> pid;
    if (done != objects_completed_.end() || objects_error_.count(toi)) {
        SK_TRY(const PayloadID read, inline_payload_id(pkt));
        pid = read;
    }
    if (auto fin = finished_.find(toi); fin != finished_.end()) {
        if (!pid) {
            const auto read = inline_payload_id(pkt);
            if (read.ok()) pid = *read;
        }
        if (pid && continues(fin->second, *pid, now, true)) return common::ok();
        finished_.erase(fin);
    }
    // Once the tail of the last transmission is over, any packet of the object begins the next
    // one: a transmission that lost its first packet counts from its first packet received.
    if (done != objects_completed_.end()) objects_completed_.erase(done);
    if (objects_error_.count(toi)) {
        if (pid->sbn != 0 || pid->esi != 0) return common::ok();
        common::log::warn(kTarget, "Re-download object after errors");
        objects_error_.erase(toi);
    }
    return new_object(pkt, now);
}

common::Result<void> Receiver::new_object(const AlcPkt& pkt, SystemTime now) {
    const u128 toi = pkt.lct.toi;
    auto obj =
        std::make_unique<ObjectReceiver>(endpoint_, tsi_, toi, std::nullopt, writer_,
                                         config_.max_object_cache_size.value_or(ObjectReceiver::kDefaultMaxSize), now,
                                         clock_.get());
    obj->watch_restart();
    bool attached = false;
    for (std::size_t i = 0; i < fdt_history_.size(); ++i) {
        FdtReceiver& fdt = *fdt_history_[i];
        fdt.update_expired_state(now);
        if (fdt.state() != FDTState::Complete) continue;
        const FdtInstance* inst = fdt.fdt_instance();
        if (!inst) continue;
        if (obj->attach_fdt(fdt.fdt_id(), *inst, fdt.find_file(toi), now)) {
            if (i != 0) {
                common::log::warn(
                    kTarget, "TSI={} TOI={} CL={} Attaching an object to an FDT that is not the latest (index={}) ",
                    tsi_, lazy([&] { return u128_to_string(toi); }),
                    obj->content_location() ? common::debug_quote(*obj->content_location()) : "None", i);
            }
            attached = true;
            break;
        }
    }
    if (!attached) {
        common::log::warn(kTarget, "Object received before the FDT TSI={} TOI={}", tsi_,
                          lazy([&] { return u128_to_string(toi); }));
    }
    auto [it, inserted] = objects_.emplace(toi, std::move(obj));
    if (!inserted) return FluteError::make("Bug ? Object not found");
    remember_hot(toi, it->second.get());
    it->second->push(pkt, now);
    check_object_state(toi, now);
    return common::ok();
}

void Receiver::check_object_state(u128 toi, SystemTime now) {
    auto it = objects_.find(toi);
    if (it == objects_.end()) return;
    ObjectReceiver& obj = *it->second;
    switch (obj.state()) {
        case ObjectState::Receiving: return;
        case ObjectState::Completed:
            common::log::debug(kTarget, "Object state is completed {} tsi={} toi={}",
                               lazy([&] { return endpoint_.debug(); }), tsi_,
                               lazy([&] { return u128_to_string(toi); }));
            remember_finished(finished_, toi, obj.symbols(), obj.largest_gap(), now);
            if (obj.cache_control().value_or(ObjectCacheControl::no_cache()).kind !=
                ObjectCacheControl::Kind::NoCache) {
                objects_completed_[toi] = obj.create_meta();
            }
            break;
        case ObjectState::Interrupted:
            common::log::debug(kTarget, "Object transmission interrupted tsi={} toi={}", tsi_,
                               lazy([&] { return u128_to_string(toi); }));
            objects_error_.insert(toi);
            break;
        case ObjectState::Error:
            common::log::error(kTarget, "Object in error state tsi={} toi={}", tsi_,
                               lazy([&] { return u128_to_string(toi); }));
            objects_error_.insert(toi);
            break;
    }
    common::log::debug(kTarget, "Remove object {} tsi={} toi={}", lazy([&] { return endpoint_.debug(); }), tsi_,
                       lazy([&] { return u128_to_string(toi); }));
    // The receiver may still be in the table when the error list trim below removes it.
    std::unique_ptr<ObjectReceiver> released = std::move(it->second);
    erase_object(toi);
    released.reset();
    gc_object_error();
}

std::optional<std::chrono::nanoseconds> Receiver::object_spacing() const {
    const std::size_t n = std::min(nb_gaps_, kSpacingGaps);
    if (n == 0) return std::nullopt;
    // The median: the pauses of a sender that sends part of an object, then others, are not its
    // pace.
    std::array<std::chrono::nanoseconds, kSpacingGaps> g = gaps_;
    const auto mid = g.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(g.begin(), mid, g.begin() + static_cast<std::ptrdiff_t>(n));
    return *mid;
}

template <class Map, class Key>
void Receiver::remember_finished(Map& finished, Key key, const std::vector<BlockSymbols>& blocks,
                                 std::optional<std::chrono::nanoseconds> largest_gap, SystemTime now) {
    std::optional<std::chrono::nanoseconds> pace = object_spacing();
    if (largest_gap) pace = std::max(*largest_gap, pace.value_or(*largest_gap));
    if (finished.size() >= kMaxFinished && !finished.count(key)) {
        auto oldest = finished.begin();
        for (auto it = finished.begin(); it != finished.end(); ++it) {
            if (it->second.last < oldest->second.last) oldest = it;
        }
        finished.erase(oldest);
    }
    finished[key] = Finished{blocks, pace, now};
}

bool Receiver::continues(Finished& fin, const PayloadID& pid, SystemTime now, bool object) {
    // The packet clock going back is the input starting over. A tail never outlasts the object
    // time-out.
    if (now < fin.last) return false;
    const auto pause = now - fin.last;
    if (config_.object_timeout && pause > *config_.object_timeout) return false;
    if (pid.sbn >= fin.blocks.size()) return false;
    BlockSymbols& b = fin.blocks[pid.sbn];
    // A symbol it carried, again at once: a copy the network made.
    if (!b.empty() && pid.esi >= b.low && pid.esi <= b.high &&
        (pause < kDuplicateWindow || (fin.pace && 2 * pause < *fin.pace))) {
        return true;
    }
    // The first symbol, or a symbol at or below the highest one the transmission carried in its
    // block: the sender has started over.
    if (pid.sbn == 0 && pid.esi == 0) return false;
    if (b.empty() || pid.esi <= b.high) return false;
    // New symbols after a pause (over kTailPaces times the transmission's pace) are a
    // transmission of repair symbols only.
    if (!fin.pace) {
        fin.pace = pause;  // nothing told the pace before: the tail's first symbol does
    } else if (pause > std::max<std::chrono::nanoseconds>(kTailPaces * *fin.pace, kTailPause)) {
        return false;
    }
    if (object) note_object_gap(pause);
    b.high = pid.esi;
    fin.last = now;
    return true;
}

void Receiver::gc_object_error() {
    while (objects_error_.size() > config_.max_objects_error) {
        const u128 toi = *objects_error_.begin();
        objects_error_.erase(objects_error_.begin());
        erase_object(toi);
    }
}

void Receiver::cleanup(SystemTime now) {
    last_timestamp_ = now;
    clock_->advance(now);
    if (config_.object_timeout) {
        const auto timeout = *config_.object_timeout;
        std::vector<u128> expired;
        for (const auto& entry : objects_) {
            const u128 toi = entry.first;
            const ObjectReceiver* obj = entry.second.get();
            const auto idle = obj->idle();
            if (idle <= timeout) continue;
            const auto left = obj->bytes_left().value_or(UINT64_MAX);
            common::log::warn(kTarget,
                              "Object Expired ! tsi={} toi={} state={} location={} attached={} blocks completed={}/{} "
                              "last activity={} max={} transfer_length={} byte left={}",
                              tsi_, lazy([&] { return u128_to_string(toi); }), object_state_name(obj->state()),
                              obj->content_location() ? common::debug_quote(*obj->content_location()) : "None",
                              obj->fdt_instance_id() ? "Some(" + std::to_string(*obj->fdt_instance_id()) + ")" : "None",
                              obj->nb_block_completed(), obj->nb_block_slots(),
                              lazy([&] { return duration_debug(idle); }), duration_debug(timeout),
                              obj->transfer_length() ? "Some(" + std::to_string(*obj->transfer_length()) + ")" : "None",
                              left);
            expired.push_back(toi);
        }
        for (const u128 toi : expired) {
            objects_error_.erase(toi);
            erase_object(toi);
        }
    }
    const auto tail_over = [&](const auto& entry) {
        const SystemTime last = entry.second.last;
        return now < last || (config_.object_timeout && now - last > *config_.object_timeout);
    };
    std::erase_if(finished_, tail_over);
    std::erase_if(fdt_finished_, tail_over);
    for (auto it = fdt_receivers_.begin(); it != fdt_receivers_.end();) {
        FdtReceiver& fdt = *it->second;
        fdt.update_expired_state(now);
        bool drop = fdt.state() == FDTState::Error || fdt.state() == FDTState::Expired;
        if (!drop && fdt.state() == FDTState::Receiving && config_.object_timeout) {
            // An instance whose missing packets never come again would otherwise stay forever.
            const auto idle = fdt.idle();
            if (idle > *config_.object_timeout) {
                common::log::warn(kTarget, "TSI={} FDT instance {} Expired ! last activity={} max={}", tsi_,
                                  fdt.fdt_id(), lazy([&] { return duration_debug(idle); }),
                                  duration_debug(*config_.object_timeout));
                drop = true;
            }
        }
        it = drop ? fdt_receivers_.erase(it) : std::next(it);
    }
}

void Receiver::drop_open_objects() {
    for (auto& [toi, obj] : objects_) obj->set_quiet_drop();
    clear_objects();
    finished_.clear();
    fdt_finished_.clear();
    input_restarted_ = true;
}

void Receiver::end_input() {
    drop_open_objects();
    for (auto& [id, fdt] : fdt_receivers_) fdt->set_quiet_drop();
    fdt_receivers_.clear();
}

bool Receiver::is_expired() const {
    if (!config_.session_timeout) return false;
    const auto idle = clock_->now() - last_activity_;
    common::log::debug(kTarget, "Check elapsed {}", lazy([&] { return duration_debug(idle); }));
    return idle > *config_.session_timeout;
}

}  // namespace flute
