/*
 * Takes the datagrams of one FLUTE session in arrival order and turns them into received objects,
 * telling the writer about FDT instances and cache changes. A datagram enters through push_data or
 * push, which records its arrival in view_ and routes TOI 0 to the FDT path and other TOIs to the
 * object path. Unless objects are wanted once, a PassTracker per object or instance judges whether
 * a packet is a copy, belongs to the current pass, is late from an earlier one, must wait, or
 * opens a new pass; apply and apply_fdt act on that verdict. A completed FDT instance is attached
 * to open objects and updates the table of completed ones. The caller has to run cleanup
 * regularly, since time-outs and packets left waiting are settled there.
 */
#include "flute/src/receiver/receiver.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "common/src/log.hpp"
#include "flute/src/receiver/lazyfmt.hpp"
#include "common/src/timefmt.hpp"
#include "flute/src/common/alccodec.hpp"
#include "flute/src/tools/error.hpp"
#include "flute/src/tools/sessionlog.hpp"

namespace flute {

namespace {

constexpr std::string_view kTarget = "flute::receiver::receiver";

// An FDT File's TOI: optional "+", digits, at most 128 bits; anything else counts as 0.
u128 file_toi(std::string_view text) {
    // "+12" and "12" both give 12. TOI 0 is routed to the FDT path and never enters
    // objects_completed_, so a File whose TOI counts as 0 matches no completed object.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return common::parse_u128(text).value_or(0);
}

// The codepoint is checked before the payload identifier is read, so an unsupported one is
// reported by its number.
common::Result<PayloadID> inline_payload_id(const AlcPkt& pkt) {
    if (!alc_codec_for_codepoint(pkt.lct.cp)) {
        return FluteError::make("Codepoint " + std::to_string(pkt.lct.cp) + " not supported");
    }
    return get_fec_inline_payload_id(pkt);
}

// Makes room for one more pass: the oldest of an object no longer received goes. True when one
// went.
template <class Passes, class InProgress>
bool make_room(Passes& passes, const InProgress& in_progress, std::size_t max) {
    // Trackers of objects in progress do not use up the allowance: with max 4 and 3 objects in
    // progress, nothing goes until passes holds 7. The search is linear, but runs only once that
    // limit is reached.
    if (passes.size() < max + in_progress.size()) return false;
    auto oldest = passes.end();
    for (auto p = passes.begin(); p != passes.end(); ++p) {
        if (in_progress.count(p->first)) continue;
        if (oldest == passes.end() || p->second.last() < oldest->second.last()) oldest = p;
    }
    if (oldest == passes.end()) return false;
    passes.erase(oldest);
    return true;
}

}  // namespace

// Prints seconds with trailing zeros cut: 1500000000 ns gives "1.5s", 2000000000 ns gives "2s" and
// -250000000 ns gives "-0.25s". The sign is taken off first so that the division and the remainder
// both work on a positive number.
std::string duration_debug(std::chrono::nanoseconds d) {
    const auto ns = d.count();
    const bool neg = ns < 0;
    const auto a = static_cast<std::uint64_t>(neg ? -ns : ns);
    std::string frac = fmt::format("{:09}", a % 1000000000ull);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return fmt::format("{}{}{}{}s", neg ? "-" : "", a / 1000000000ull, frac.empty() ? "" : ".", frac);
}

// A clock passed in may be shared with other receivers; without one the receiver makes its own.
// last_activity_ reads clock_, so clock_ has to be declared before it in the class. Starting from
// the clock's present time means that a session which receives nothing still ages.
Receiver::Receiver(const UDPEndpoint& endpoint, std::uint64_t tsi, ObjectWriterBuilderPtr builder,
                   std::optional<ReceiverConfig> config, std::shared_ptr<InputClock> clock)
    : config_(config.value_or(ReceiverConfig{})),
      endpoint_(endpoint),
      tsi_(tsi),
      clock_(clock ? std::move(clock) : std::make_shared<InputClock>()),
      last_activity_(clock_->now()),
      writer_(std::move(builder)) {}

// When the newest FDT instance declares itself a full FDT, the completed objects live only as long
// as the session, so the writer is told that they expire now. With any other newest instance they
// keep the cache control they had.
Receiver::~Receiver() {
    session_log::info(LogKind::Dropped, kTarget, "Drop Flute Receiver");
    if (!fdt_history_.empty()) {
        const FdtInstance* inst = fdt_history_.front()->fdt_instance();
        if (inst && inst->full_fdt.value_or(false)) {
            // The input's own time is preferred to the system clock, so a recorded input played
            // back expires its objects on the recording's time line.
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

// The newest instance comes first, because fdt_complete adds at the front.
std::vector<std::uint32_t> Receiver::fdt_history_ids() const {
    std::vector<std::uint32_t> out;
    for (const auto& f : fdt_history_) out.push_back(f->fdt_id());
    return out;
}

// last_timestamp_ moves even for a datagram that fails to parse or carries another TSI.
// last_activity_ does not: only push sets it, so foreign datagrams do not keep this session from
// expiring.
common::Result<void> Receiver::push_data(std::span<const std::uint8_t> data, SystemTime now, std::uint16_t ip_id) {
    last_timestamp_ = now;
    SK_TRY(const AlcPkt pkt, parse_alc_pkt(data));
    if (pkt.lct.tsi != tsi_) return common::ok();
    return push(pkt, now, ip_id);
}

// The steps before the dispatch fill view_, which the trackers read, so their order matters:
// note_id has to run before the identification flags are read, and note_datagram before
// silence_end_ is copied.
common::Result<void> Receiver::push(const AlcPkt& pkt, SystemTime now, std::uint16_t ip_id) {
    last_activity_ = clock_->advance(now);
    last_timestamp_ = now;
    if (pkt.lct.close_session) session_log::info(LogKind::Close, kTarget, "Close session");
    note_id(ip_id);
    view_.now = now;
    view_.input_now = last_activity_;
    view_.ip_id = ip_id;
    view_.ids_vary = ids_vary_;
    // Two grades of confidence that identifications count up. The long one needs 32 upward steps
    // and fewer than a quarter as many downward: 40 up with 9 down passes (36 < 40), 40 up with 10
    // down does not. It decides in end_reception whether an interrupted object stays open for late
    // packets.
    view_.ids_rise = ids_rise();
    // Identifications drawn at random may seem to rise over a few datagrams.
    view_.ids_long_rise = view_.ids_rise && id_steps_up_ >= 32 && id_steps_down_ * 4 < id_steps_up_;
    // FDT packets have an order record of their own; all objects of the session share the other
    // one.
    view_.order = pkt.lct.toi == 0 ? &fdt_order_ : &order_;
    note_datagram(now);
    view_.silence_end = silence_end_;
    view_.fdt_known = !fdt_history_.empty();
    view_.object_timeout = config_.object_timeout;
    // Counted before close_endings runs, so the age of an ended reception includes the present
    // datagram.
    ++datagrams_;
    if (!endings_.empty()) close_endings(false);
    const bool passes = !config_.object_receive_once;
    if (passes) mark_datagram(pkt, ip_id);
    auto r = pkt.lct.toi == 0 ? push_fdt_obj(pkt, now) : push_obj(pkt, now);
    // Added only after the dispatch; earlier, a lookup made while handling this datagram would
    // find the datagram itself and take it for a copy.
    if (view_.recent) recent_.add(view_.key, now);
    return r;
}

namespace {

// Reads up to 8 bytes in the machine's byte order, leaving absent ones zero: with 3 bytes left, 3
// are copied, and an offset at or past the end gives 0. The words only feed in-memory comparisons,
// so the byte order does not matter.
std::uint64_t word_at(std::span<const std::uint8_t> d, std::size_t at) {
    std::uint64_t w = 0;
    if (at + 8 <= d.size()) {
        std::memcpy(&w, d.data() + at, 8);
    } else if (at < d.size()) {
        std::memcpy(&w, d.data() + at, d.size() - at);
    }
    return w;
}

}  // namespace

// Keeps the evidence that ids_rise judges. ids_vary_ stays true once two different identifications
// were seen, until forget_datagrams; a repeated identification counts as a step in neither
// direction.
void Receiver::note_id(std::uint16_t ip_id) {
    if (!first_id_) {
        first_id_ = ip_id;
    } else if (*first_id_ != ip_id) {
        ids_vary_ = true;
    }
    // The difference is taken modulo 65536, so wrapping around counts as upward: from 65535 to 2
    // is +3. From 10 to 8 gives 65534, which is at least 0x8000 and so counts as downward.
    if (previous_id_ && *previous_id_ != ip_id) {
        // Forward by less than half the space: the next datagram sent; else one sent earlier
        // (reordered), or identifications that do not count up.
        auto& n = static_cast<std::uint16_t>(ip_id - *previous_id_) < 0x8000 ? id_steps_up_ : id_steps_down_;
        // Halving both counters keeps their ratio while making older steps weigh less, so the
        // verdict can change when the sender's behaviour does. 1024 up and 100 down become 512 and
        // 50.
        if (++n >= 1024) {
            id_steps_up_ /= 2;
            id_steps_down_ /= 2;
        }
    }
    previous_id_ = ip_id;
}

// Needs at least 8 upward steps and fewer than half as many downward, which tolerates some
// reordering: 8 up with 3 down passes (6 < 8), 8 up with 4 down does not.
bool Receiver::ids_rise() const { return ids_vary_ && id_steps_up_ >= 8 && id_steps_down_ * 2 < id_steps_up_; }

// Fills the part of view_ that identifies the datagram. It runs only when passes are tracked, and
// needs view_.ids_rise to be set already.
void Receiver::mark_datagram(const AlcPkt& pkt, std::uint16_t ip_id) {
    // What makes the datagram what it is besides its identification: its length, TOI, payload
    // identifier and the start of its symbol. Among the datagrams of one object that share an
    // identification, nothing else tells them apart.
    const std::span<const std::uint8_t> d = pkt.data;
    // Folds the 128-bit TOI into 64 bits; a TOI below 2^64 is unchanged.
    const std::uint64_t toi = static_cast<std::uint64_t>(pkt.lct.toi) ^ static_cast<std::uint64_t>(pkt.lct.toi >> 64);
    const std::uint64_t start = word_at(d, pkt.data_payload_offset);
    // The identification is mixed in, so the same symbol sent later under another identification
    // gets a different key. The symbol word is rotated so that equal header and symbol words do
    // not cancel out in the XOR.
    view_.key = (toi * 0x9e3779b97f4a7c15ull) ^ word_at(d, pkt.data_alc_header_offset) ^ std::rotl(start, 17) ^
                (std::uint64_t(d.size()) << 48) ^ (std::uint64_t(ip_id) * 0xbf58476d1ce4e5b9ull);
    // Made from the start of the symbol and the length alone, without TOI or identification.
    // Setting the lowest bit keeps it from ever being 0.
    view_.fingerprint = static_cast<std::uint16_t>((start ^ (start >> 23) ^ (start >> 41) ^ d.size()) | 1u);
    // While identifications rise, the list of recent datagrams is not offered to the trackers, and
    // push, which tests this same pointer, adds nothing to it.
    view_.recent = view_.ids_rise ? nullptr : &recent_;
}

// Spots the end of a pause in the input. silence_end_ holds the time of the first datagram after
// the latest pause and keeps it until another pause or forget_datagrams. When time goes backwards
// no gap is recorded, but the next one is measured from the new time.
void Receiver::note_datagram(SystemTime now) {
    if (previous_datagram_ && now >= *previous_datagram_) {
        const auto gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *previous_datagram_);
        // The gap is judged before it is stored, so a long pause does not raise the usual gap it
        // is compared with. The two cheap tests come first because usual_gap copies and partly
        // sorts the whole ring.
        if (gap > kSilenceFloor && nb_gaps_ >= kMinGaps && gap > kSilenceFactor * usual_gap()) silence_end_ = now;
        // nb_gaps_ goes on counting beyond kGaps and the remainder picks the slot, so the oldest
        // gap is overwritten once the ring is full.
        gaps_[nb_gaps_++ % kGaps] = gap;
    }
    previous_datagram_ = now;
}

// Works on a copy because nth_element reorders its input, and the order in gaps_ decides which gap
// is overwritten next.
std::chrono::nanoseconds Receiver::usual_gap() const {
    const std::size_t n = std::min(nb_gaps_, kGaps);
    if (n == 0) return std::chrono::nanoseconds(0);
    // The 90th percentile: bursts (an FDT instance sent at once) of up to nine tenths of the
    // datagrams do not shorten it; pauses now and then lengthen it, which only makes a silence
    // longer to come.
    std::array<std::chrono::nanoseconds, kGaps> g = gaps_;
    // With 100 gaps this is index 90, with a single gap index 0. As n is at least 1 here, n * 9 /
    // 10 stays below n and the iterator can be read.
    const auto at = g.begin() + static_cast<std::ptrdiff_t>(n * 9 / 10);
    std::nth_element(g.begin(), at, g.begin() + static_cast<std::ptrdiff_t>(n));
    return *at;
}

// Makes the next datagram count as the first, so nothing learned from the old input is compared
// with the new. The old values in gaps_ can stay, since usual_gap reads only the first nb_gaps_ of
// them.
void Receiver::forget_datagrams() {
    first_id_.reset();
    previous_id_.reset();
    id_steps_up_ = id_steps_down_ = 0;
    ids_vary_ = false;
    recent_.clear();
    nb_gaps_ = 0;
    previous_datagram_.reset();
    silence_end_.reset();
}

common::Result<void> Receiver::push_fdt_obj(const AlcPkt& pkt, SystemTime now) {
    if (!pkt.fdt_info) {
        // A packet that merely closes the session or the object may come without the FDT
        // extension; it carries nothing to decode and is no error.
        if (pkt.lct.close_session || pkt.lct.close_object) return common::ok();
        return FluteError::make("FDT pkt received without FDT Extension");
    }
    const std::uint32_t fdt_id = pkt.fdt_info->fdt_instance_id;
    // When objects are wanted once, an instance still held in the history is not decoded again.
    // Otherwise repetitions go on to the pass tracker.
    if (config_.object_receive_once) {
        for (const auto& f : fdt_history_) {
            if (f->fdt_id() == fdt_id) return common::ok();
        }
    }
    // Each pass is a reception of its own only when objects are received again at every pass.
    std::optional<PayloadID> pid;
    if (!config_.object_receive_once) {
        // An unreadable payload identifier is not reported here: pid stays empty and the packet
        // goes straight to the instance's receiver, without pass tracking.
        if (auto read = inline_payload_id(pkt); read.ok()) pid = *read;
    }
    if (!pid) return take_fdt(fdt_id, pkt, now, true);
    // Room is made before the new tracker is inserted and before the reference to it is taken, so
    // the eviction cannot remove the tracker about to be used.
    if (!fdt_passes_.count(fdt_id)) make_room(fdt_passes_, fdt_receivers_, kMaxPasses);
    PassTracker& pass = fdt_passes_[fdt_id];
    if (!pass.learned() && pkt.oti && pkt.transfer_length) pass.learn(*pkt.oti, *pkt.transfer_length);
    return apply_fdt(fdt_id, pass.push(pkt, *pid, pass.symbols_in(pkt), view_), &pkt, now);
}

// Delivers what the tracker decided: first the packets that had waited, with their own arrival
// times, then the current one. pkt is null when a tracker is being flushed and there is no current
// packet. The result is that of the last packet handed over, so a later success replaces an
// earlier failure.
common::Result<void> Receiver::apply_fdt(std::uint32_t fdt_id, PassTracker::Outcome out, const AlcPkt* pkt,
                                         SystemTime now) {
    using Verdict = PassTracker::Verdict;
    common::Result<void> r = common::ok();
    // The first waiting packet opened a new pass, so the old reception has to go before take_fdt
    // can create a receiver for the same instance ID. Released packets not marked into_pass are
    // dropped.
    if (out.begins) {
        const PassTracker::Waiting& first = out.released.front();
        end_fdt_reception(fdt_id);
        r = take_fdt(fdt_id, first.pkt.to_pkt(), first.at.time, true);
        for (std::size_t i = 1; i < out.released.size(); ++i) {
            if (out.released[i].into_pass) r = take_fdt(fdt_id, out.released[i].pkt.to_pkt(), out.released[i].at.time, false);
        }
    } else {
        for (const auto& w : out.released) {
            if (w.into_pass) r = take_fdt(fdt_id, w.pkt.to_pkt(), w.at.time, false);
        }
    }
    if (!pkt) return r;
    switch (out.verdict) {
        case Verdict::Copy:
        // A late packet of an ended pass is dropped, because end_fdt_reception destroys the
        // receiver at once. Objects differ: theirs may stay open in endings_.
        case Verdict::Earlier:
        case Verdict::Waits: return r;
        // Into the instance in progress; nothing when its pass decoded (the tail).
        case Verdict::Continues: return take_fdt(fdt_id, *pkt, now, false);
        case Verdict::NewPass: end_fdt_reception(fdt_id); return take_fdt(fdt_id, *pkt, now, true);
    }
    return r;
}

// Does nothing when the instance has already completed, since fdt_complete takes its receiver out
// of the table.
void Receiver::end_fdt_reception(std::uint32_t fdt_id) {
    auto it = fdt_receivers_.find(fdt_id);
    if (it == fdt_receivers_.end()) return;
    // The sender began its next pass before this one completed: the instance is received from
    // the new pass's own packets.
    common::log::debug(kTarget, "TSI={} FDT instance {} sent again before it completed", tsi_, fdt_id);
    it->second->set_quiet_drop();
    fdt_receivers_.erase(it);
}

// Feeds one packet to the receiver of an instance, creating it only when begin is true. A receiver
// that failed or expired stays in the table and ignores further packets until a new pass or
// cleanup removes it.
common::Result<void> Receiver::take_fdt(std::uint32_t fdt_id, const AlcPkt& pkt, SystemTime now, bool begin) {
    auto it = fdt_receivers_.find(fdt_id);
    if (it == fdt_receivers_.end()) {
        // Without a receiver, a packet that merely continues a pass is the tail of an instance
        // already decoded; creating one here would start a second reception from the leftover
        // symbols.
        if (!begin) return common::ok();
        auto receiver = std::make_unique<FdtReceiver>(endpoint_, tsi_, fdt_id, config_.enable_fdt_expiration_check,
                                                      now, writer_, clock_.get());
        // The newest instance in the history is the one whose XML is still kept, so a repetition
        // can be recognised against it.
        if (!fdt_history_.empty()) receiver->set_previous(*fdt_history_.front());
        it = fdt_receivers_.emplace(fdt_id, std::move(receiver)).first;
    }
    FdtReceiver& fdt = *it->second;
    if (fdt.state() != FDTState::Receiving) {
        session_log::warn(LogKind::Fdt, kTarget, "TSI={} FDT state is {}, bug ?", tsi_, fdt_state_name(fdt.state()));
        return common::ok();
    }
    fdt.push(pkt, now);
    // Expiry is checked as soon as decoding finishes, so an instance that is already out of date
    // turns Expired and never reaches the history or the writer.
    if (fdt.state() == FDTState::Complete) fdt.update_expired_state(now);
    switch (fdt.state()) {
        case FDTState::Receiving: return common::ok();
        // fdt_complete moves the receiver into the history and erases its table entry, so the
        // iterator must not be used after this call.
        case FDTState::Complete: fdt_complete(fdt_id, now); return common::ok();
        case FDTState::Error: return FluteError::make("Fail to decode FDT");
        case FDTState::Expired: {
            const SystemTime exp = fdt.get_expiration_time().value_or(now);
            session_log::warn(LogKind::Fdt, kTarget,
                              "TSI={} FDT has been received but is already expired expiration time={} server time={}",
                              tsi_, common::format_rfc3339(exp), common::format_rfc3339(fdt.get_server_time(now)));
            return common::ok();
        }
    }
    return common::ok();
}

// Moves a decoded instance from the receiving table to the front of the history, then applies its
// file list in turn: writer notice, open objects, completed objects. Called only for a receiver in
// state Complete.
void Receiver::fdt_complete(std::uint32_t fdt_id, SystemTime now) {
    if (!fdt_history_.empty()) {
        const std::uint32_t newest = fdt_history_.front()->fdt_id();
        // A repetition of the newest ID or its successor is expected: after 7, both 7 and 8 pass
        // silently while 9 is logged. The instance is used in either case.
        if (fdt_id != newest && fdt_id != newest + 1) {
            // Right after the input started over (a replay's next pass) the numbering restarts too.
            session_log::log(LogKind::Fdt, input_restarted_ ? common::log::Level::Debug : common::log::Level::Warn,
                             kTarget, "TSI={} Previous FDT ID {} was current is {} is there an FDT missing ?", tsi_,
                             newest, fdt_id);
        }
    }
    input_restarted_ = false;
    auto it = fdt_receivers_.find(fdt_id);
    if (it == fdt_receivers_.end()) return;
    std::unique_ptr<FdtReceiver> fdt = std::move(it->second);
    fdt_receivers_.erase(it);
    // The tracker outlives the receiver so that the remaining packets of this pass are recognised
    // as its tail instead of starting the instance again.
    if (auto pass = fdt_passes_.find(fdt_id); pass != fdt_passes_.end()) pass->second.set_decoded();

    if (const auto text = fdt->fdt_xml_str()) {
        const FdtInstance* inst = fdt->fdt_instance();
        std::optional<SystemTime> exp;
        if (inst) exp = inst->get_expiration_date();
        // Without a readable expiry date the writer is given the present time as expiry.
        const SystemTime expires = exp.value_or(now);
        const auto start = fdt->receiver_start_time();
        // If time went backwards during the reception, the duration is reported as zero instead of
        // negative.
        const auto duration = now > start ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - start)
                                          : std::chrono::nanoseconds(0);
        ObjectMetadata meta = fdt->meta().value_or(ObjectMetadata{});
        if (!fdt->meta()) meta.content_location = "flute://fdt";
        writer_->fdt_received(endpoint_, tsi_, *text, expires, meta, duration, now, fdt->sender_current_time());
    }

    // The history keeps one copy of the File list while it does not change, and the bytes of its
    // newest instance only (to recognise a repetition).
    if (!fdt_history_.empty()) {
        // Both calls need the previous instance at the front, so they come before push_front;
        // afterwards the front would be the new instance itself.
        fdt->share_files(*fdt_history_.front());
        fdt_history_.front()->release_xml();
    }
    fdt_history_.push_front(std::move(fdt));
    FdtReceiver& newest = *fdt_history_.front();
    const FdtInstance* inst = newest.fdt_instance();
    const std::vector<File>& files = newest.files();
    if (inst) {
        common::log::debug(kTarget, "TSI={} Attach FDT id {}", tsi_, newest.fdt_id());
        // Attaching can finish an object, and check_object_state then erases it from objects_.
        // Collecting the TOIs first keeps that from invalidating the loop over the same table.
        std::vector<u128> attached;
        for (auto& [toi, obj] : objects_) {
            if (obj->attach_fdt(newest.fdt_id(), *inst, newest.find_file(toi), now)) attached.push_back(toi);
        }
        for (const u128 toi : attached) check_object_state(toi);

        // An instance that lists no files leaves the completed objects as they are.
        if (!files.empty()) {
            // The files' TOIs in the instance's order, and sorted to be searched.
            std::vector<u128> tois;
            tois.reserve(files.size());
            for (const auto& f : files) tois.push_back(file_toi(f.toi));
            std::vector<u128> sorted = tois;
            std::sort(sorted.begin(), sorted.end());
            const auto listed = [&](u128 toi) { return std::binary_search(sorted.begin(), sorted.end(), toi); };
            const bool full_fdt = inst->full_fdt.value_or(false);
            // An instance that is not a full FDT drops unlisted objects from the table without a
            // word to the writer, so nothing cached is expired on its account.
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
            // A full FDT names every current file, so an unlisted object is gone at the sender and
            // the writer is told that it expires in 4 seconds.
            if (full_fdt) {
                std::vector<u128> gone;
                for (const auto& [toi, meta] : objects_completed_) {
                    if (!listed(toi)) gone.push_back(toi);
                }
                if (!gone.empty()) {
                    // If TOI 5 is replaced by TOI 6 at the same location, the location is still
                    // listed: TOI 5 is forgotten but the writer is not told to expire it. The
                    // views point into files, whose instance is now at the front of the history.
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
                // Only objects already completed are updated, and the writer hears of it only when
                // should_update finds the change worth passing on.
                if (c != objects_completed_.end() && should_update(c->second.cache_control, cc)) {
                    c->second.cache_control = cc;
                    writer_->update_cache_control(endpoint_, tsi_, toi, c->second, now);
                }
            }
        }
    }
    while (fdt_history_.size() > kMaxFdtHistory) fdt_history_.pop_back();
}

// Finds an object in progress, looking first in a small ring of recently used ones. The slots hold
// plain pointers, so they are valid only while the table entries exist; null means that no
// reception is open for the TOI.
Receiver::HotObject* Receiver::hot_object(u128 toi) {
    for (HotObject& h : hot_) {
        if (h.obj && h.toi == toi) return &h;
    }
    auto it = objects_.find(toi);
    if (it == objects_.end()) return nullptr;
    // pass_of may clear the whole ring, but as an argument it is evaluated before remember_hot
    // writes the slot, so the new entry survives.
    remember_hot(toi, it->second.get(), config_.object_receive_once ? nullptr : &pass_of(toi));
    // remember_hot has already moved on, so the slot just written is the one before hot_next_.
    // With 4 slots and hot_next_ back at 0, (0 + 4 - 1) % 4 gives 3.
    return &hot_[(hot_next_ + kHotObjects - 1) % kHotObjects];
}

void Receiver::remember_hot(u128 toi, ObjectReceiver* obj, PassTracker* pass) {
    hot_[hot_next_] = HotObject{toi, obj, pass};
    hot_next_ = (hot_next_ + 1) % kHotObjects;
}

PassTracker& Receiver::pass_of(u128 toi) {
    auto it = passes_.find(toi);
    if (it != passes_.end()) return it->second;
    // An eviction clears the whole ring, so no slot keeps a pointer to the erased tracker.
    if (make_room(passes_, objects_, kMaxPasses)) hot_ = {};
    return passes_.try_emplace(toi).first->second;
}

// Gives the tracker the coding parameters and the transfer length once, both from the same source.
// A packet carrying only one of the two is not combined with the object; the object's own pair is
// used when it has both.
void Receiver::learn(PassTracker& pass, const AlcPkt& pkt, const ObjectReceiver* obj) const {
    if (pass.learned()) return;
    if (pkt.oti && pkt.transfer_length) {
        pass.learn(*pkt.oti, *pkt.transfer_length);
    } else if (obj && obj->oti() && obj->transfer_length()) {
        pass.learn(*obj->oti(), *obj->transfer_length());
    }
}

// An object in progress takes the first branch. Otherwise the TOI is completed, failed or new, and
// the later tests decide whether this packet may open a reception.
common::Result<void> Receiver::push_obj(const AlcPkt& pkt, SystemTime now) {
    const u128 toi = pkt.lct.toi;
    // Each pass is a reception of its own only when objects are received again at every pass:
    // an object wanted once gathers the symbols of every pass until it completes.
    const bool passes = !config_.object_receive_once;
    std::optional<common::Result<PayloadID>> pid;
    // Reads the payload identifier on first use and keeps the result, so packets that do not need
    // it cost nothing and the others are parsed once.
    const auto payload_id = [&]() -> const common::Result<PayloadID>& {
        if (!pid) pid = inline_payload_id(pkt);
        return *pid;
    };
    // Most packets belong to an object in progress, which is neither completed nor in error.
    if (HotObject* hot = hot_object(toi)) {
        // Refers to the receiver itself and not to the slot: pass_of below may clear the ring, and
        // with it what hot points at.
        ObjectReceiver& obj = *hot->obj;
        if (!passes || !payload_id().ok()) {
            obj.push(pkt, now);
            if (obj.state() != ObjectState::Receiving) check_object_state(toi);
            return common::ok();
        }
        // An object begun on a packet whose payload identifier could not be read has no pass yet.
        PassTracker& pass = hot->pass ? *hot->pass : pass_of(toi);
        learn(pass, pkt, &obj);
        auto out = pass.push(pkt, *payload_id(), pass.symbols_in(pkt), view_);
        // The common case, handled without apply: nothing had waited and the packet belongs to the
        // current pass.
        if (out.verdict == PassTracker::Verdict::Continues && out.released.empty()) {
            obj.push(pkt, now);
            // Tried again because handling the packet may have given the object the parameters the
            // tracker still lacks. It has to come before check_object_state, which may destroy the
            // object.
            learn(pass, pkt, &obj);
            if (obj.state() != ObjectState::Receiving) check_object_state(toi);
            return common::ok();
        }
        return apply(toi, pass, std::move(out), &pkt, now);
    }
    const auto done = objects_completed_.find(toi);
    if (done != objects_completed_.end() && config_.object_receive_once) return common::ok();
    // For a TOI already completed or failed, an unreadable payload identifier is returned as an
    // error, since without it nothing shows whether the packet may begin a new reception.
    if (done != objects_completed_.end() || objects_error_.count(toi)) {
        if (!payload_id().ok()) return payload_id().error();
    }
    if (objects_error_.count(toi)) {
        // A failed object is received again from its first symbol only.
        if (payload_id()->sbn != 0 || payload_id()->esi != 0) return common::ok();
        session_log::warn(LogKind::Object, kTarget, "Re-download object after errors");
        objects_error_.erase(toi);
        // The tracker is forgotten along with the failure, so the packet is judged as the start of
        // a fresh history.
        forget_pass(toi);
    }
    if (!passes || !payload_id().ok()) {
        objects_completed_.erase(toi);
        return new_object(pkt, now, nullptr);
    }
    // A completed object keeps its entry in objects_completed_ at this point. Only begin_reception
    // removes it, once the tracker has found a new pass.
    PassTracker& pass = pass_of(toi);
    learn(pass, pkt, nullptr);
    // The tail of a pass that decoded (repair symbols) and copies make no new reception.
    auto out = pass.push(pkt, *payload_id(), pass.symbols_in(pkt), view_);
    return apply(toi, pass, std::move(out), &pkt, now);
}

// The object counterpart of apply_fdt: waiting packets first, each with its own arrival time, then
// the current one. An error while opening the reception ends it early; failures inside an object
// show in its state and not in the result.
common::Result<void> Receiver::apply(u128 toi, PassTracker& pass, PassTracker::Outcome out, const AlcPkt* pkt,
                                     SystemTime now) {
    using Verdict = PassTracker::Verdict;
    if (out.begins) {
        // The sender started over at the first packet that waited.
        const PassTracker::Waiting& first = out.released.front();
        const AlcPkt first_pkt = first.pkt.to_pkt();
        // The old reception has to leave objects_ first, because new_object refuses a TOI that is
        // still in the table.
        end_reception(toi, first.at.time);
        SK_TRY_VOID(begin_reception(toi, first_pkt, first.at.time, &pass));
        for (std::size_t i = 1; i < out.released.size(); ++i) {
            // The object is looked up afresh for each packet, as any one of them may complete it
            // and remove it from the table.
            if (out.released[i].into_pass) take_into(toi, pass, out.released[i].pkt.to_pkt(), out.released[i].at.time);
        }
    } else {
        for (const auto& w : out.released) {
            if (w.into_pass) take_into(toi, pass, w.pkt.to_pkt(), w.at.time);
        }
    }
    if (!pkt) return common::ok();
    switch (out.verdict) {
        case Verdict::Copy:
        // A waiting packet is not delivered now; it comes back in released with a later packet or
        // when the tracker is flushed.
        case Verdict::Waits: return common::ok();
        case Verdict::Earlier: take_earlier(toi, *pkt, now); return common::ok();
        case Verdict::Continues: take_into(toi, pass, *pkt, now); return common::ok();
        // Also right after the waiting packets began a pass: that one ended too.
        case Verdict::NewPass: end_reception(toi, now); return begin_reception(toi, *pkt, now, &pass);
    }
    return common::ok();
}

void Receiver::take_into(u128 toi, PassTracker& pass, const AlcPkt& pkt, SystemTime now) {
    auto it = objects_.find(toi);
    if (it == objects_.end()) return;  // the tail of a pass that decoded
    ObjectReceiver& obj = *it->second;
    obj.push(pkt, now);
    // The tracker learns before the state is checked, since check_object_state may destroy the
    // object and, after a failure, erase the tracker too.
    learn(pass, pkt, &obj);
    if (obj.state() != ObjectState::Receiving) check_object_state(toi);
}

// Takes the object out of objects_ so that the next pass can open its own. It then either stays in
// endings_ for late packets or ends as interrupted at once.
void Receiver::end_reception(u128 toi, SystemTime now) {
    auto it = objects_.find(toi);
    if (it == objects_.end()) return;
    // The sender began its next pass before this one completed: this reception ends without
    // the object (it is not remembered as failed) and the pass is a reception of its own.
    common::log::debug(kTarget, "Object sent again before it completed tsi={} toi={}", tsi_,
                       lazy([&] { return u128_to_string(toi); }));
    std::unique_ptr<ObjectReceiver> released = std::move(it->second);
    erase_object(toi);
    // Late packets can be told from those of the new pass only when identifications have risen
    // steadily for long, so otherwise keeping the object open would gain nothing.
    if (view_.ids_long_rise && released->state() == ObjectState::Receiving) {
        // Its late packets may still come.
        if (auto e = endings_.find(toi); e != endings_.end()) {
            // One ended reception is kept per TOI. An older one is closed first, with the time at
            // which its own successor began.
            if (e->second.obj->state() == ObjectState::Receiving) {
                e->second.obj->error("The sender started the object over", e->second.time, true);
            }
            endings_.erase(e);
        }
        endings_.emplace(toi, Ending{std::move(released), now, datagrams_});
        return;
    }
    released->error("The sender started the object over", now, true);
}

// Removing the completed entry first means the table does not vouch for an object that is being
// received again.
common::Result<void> Receiver::begin_reception(u128 toi, const AlcPkt& pkt, SystemTime now, PassTracker* pass) {
    objects_completed_.erase(toi);
    return new_object(pkt, now, pass);
}

// Delivers the packets a tracker still holds when no further packet will decide about them. The
// time passed is not used: with a null packet, apply works with the arrival time of each released
// one.
void Receiver::give_back(u128 toi, PassTracker& pass) {
    (void)apply(toi, pass, pass.flush(), nullptr, last_timestamp_.value_or(SystemTime{}));
}

void Receiver::give_back_fdt(std::uint32_t fdt_id, PassTracker& pass) {
    (void)apply_fdt(fdt_id, pass.flush(), nullptr, last_timestamp_.value_or(SystemTime{}));
}

// Opens a reception and feeds it its first packet. pass is null when passes are not tracked or the
// payload identifier could not be read. The result is success even if this packet makes the object
// fail; that is recorded in objects_error_.
common::Result<void> Receiver::new_object(const AlcPkt& pkt, SystemTime now, PassTracker* pass) {
    const u128 toi = pkt.lct.toi;
    auto obj =
        std::make_unique<ObjectReceiver>(endpoint_, tsi_, toi, std::nullopt, writer_,
                                         config_.max_object_cache_size.value_or(ObjectReceiver::kDefaultMaxSize), now,
                                         clock_.get());
    bool attached = false;
    // Newest instance first, and the first complete one that accepts the object wins.
    for (std::size_t i = 0; i < fdt_history_.size(); ++i) {
        FdtReceiver& fdt = *fdt_history_[i];
        // Instances in the history age as well, so expiry is renewed here and those no longer
        // Complete are passed over.
        fdt.update_expired_state(now);
        if (fdt.state() != FDTState::Complete) continue;
        const FdtInstance* inst = fdt.fdt_instance();
        if (!inst) continue;
        if (obj->attach_fdt(fdt.fdt_id(), *inst, fdt.find_file(toi), now)) {
            if (i != 0) {
                session_log::warn(
                    LogKind::Object, kTarget,
                    "TSI={} TOI={} CL={} Attaching an object to an FDT that is not the latest (index={}) ", tsi_,
                    lazy([&] { return u128_to_string(toi); }),
                    obj->content_location() ? common::debug_quote(*obj->content_location()) : "None", i);
            }
            attached = true;
            break;
        }
    }
    // The object is kept all the same: fdt_complete tries to attach every open object to each
    // instance that arrives later.
    if (!attached) {
        session_log::warn(LogKind::Object, kTarget, "Object received before the FDT TSI={} TOI={}", tsi_,
                          lazy([&] { return u128_to_string(toi); }));
    }
    // The object has to be in the table before its first packet is checked, because
    // check_object_state finds it by TOI and a small object may complete on that packet.
    auto [it, inserted] = objects_.emplace(toi, std::move(obj));
    if (!inserted) return FluteError::make("Bug ? Object not found");
    remember_hot(toi, it->second.get(), pass);
    it->second->push(pkt, now);
    if (pass) learn(*pass, pkt, it->second.get());
    check_object_state(toi);
    return common::ok();
}

// Retires an object that is no longer receiving: records the outcome, then removes and destroys
// it. Callers must not use a reference to the object afterwards.
void Receiver::check_object_state(u128 toi) {
    auto it = objects_.find(toi);
    if (it == objects_.end()) return;
    ObjectReceiver& obj = *it->second;
    switch (obj.state()) {
        case ObjectState::Receiving: return;
        case ObjectState::Completed:
            common::log::debug(kTarget, "Object state is completed {} tsi={} toi={}",
                               lazy([&] { return endpoint_.debug(); }), tsi_,
                               lazy([&] { return u128_to_string(toi); }));
            // After success the tracker stays, marked decoded, to recognise the tail of the pass.
            // After a failure or interruption it is erased, so the next attempt starts without a
            // history.
            if (auto pass = passes_.find(toi); pass != passes_.end()) pass->second.set_decoded();
            // Missing cache control counts as no-cache. Such an object is not recorded as
            // completed, so later FDT instances do not touch it.
            if (obj.cache_control().value_or(ObjectCacheControl::no_cache()).kind !=
                ObjectCacheControl::Kind::NoCache) {
                objects_completed_[toi] = obj.create_meta();
            }
            break;
        case ObjectState::Interrupted:
            common::log::debug(kTarget, "Object transmission interrupted tsi={} toi={}", tsi_,
                               lazy([&] { return u128_to_string(toi); }));
            objects_error_.insert(toi);
            passes_.erase(toi);
            break;
        case ObjectState::Error:
            session_log::error(LogKind::Object, kTarget, "Object in error state tsi={} toi={}", tsi_,
                               lazy([&] { return u128_to_string(toi); }));
            objects_error_.insert(toi);
            passes_.erase(toi);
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

// Keeps at most max_objects_error failed TOIs, removing from the beginning of the container. With
// a limit of 0, a failure is forgotten as soon as it is recorded. The TOI is copied because
// erasing destroys the element it came from.
void Receiver::gc_object_error() {
    while (objects_error_.size() > config_.max_objects_error) {
        const u128 toi = *objects_error_.begin();
        objects_error_.erase(objects_error_.begin());
        // A reception open under the trimmed TOI goes as well, so a loop that calls
        // check_object_state must look its objects up again.
        erase_object(toi);
    }
}

// Settles everything that depends on time passing without packets. Waiting packets are delivered
// before idle objects are removed, and trackers are trimmed only after that, so packets held back
// are not lost with their tracker.
void Receiver::cleanup(SystemTime now) {
    last_timestamp_ = now;
    // The clock advances but last_activity_ does not, so the session's idle time grows from one
    // cleanup to the next.
    clock_->advance(now);
    const auto tail_over = [&](const auto& entry) {
        // The packet clock going back is the input starting over; the time-out runs on the input's
        // own time, as the objects' do.
        return now < entry.second.last() ||
               (config_.object_timeout && clock_->now() - entry.second.last_input() > *config_.object_timeout);
    };
    // Packets that waited for the object's next packet, which did not come: late packets of their
    // pass (which may complete it) before its object is judged idle.
    // Receptions the next pass ended whose late packets would have come.
    close_endings(false, now);
    // Giving packets back can complete or fail objects and so erase trackers from passes_. The
    // TOIs are therefore collected first and looked up again one by one.
    std::vector<u128> waited;
    for (const auto& entry : passes_) {
        if (entry.second.waiting() && tail_over(entry)) waited.push_back(entry.first);
    }
    for (const u128 toi : waited) {
        if (auto it = passes_.find(toi); it != passes_.end()) give_back(toi, it->second);
    }
    // This table can be walked directly: apply_fdt and the FDT methods it calls look trackers up
    // here but neither add nor erase any.
    for (auto& entry : fdt_passes_) {
        if (entry.second.waiting() && tail_over(entry)) give_back_fdt(entry.first, entry.second);
    }
    if (config_.object_timeout) {
        const auto timeout = *config_.object_timeout;
        std::vector<u128> expired;
        for (const auto& entry : objects_) {
            const u128 toi = entry.first;
            const ObjectReceiver* obj = entry.second.get();
            const auto idle = obj->idle();
            // An object idle for exactly the time-out is kept; only a longer silence removes it.
            if (idle <= timeout) continue;
            const auto left = obj->bytes_left().value_or(UINT64_MAX);
            session_log::warn(LogKind::Object, kTarget,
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
            // An expired object is not remembered as failed, so its next packet can open a new
            // reception without having to be the first symbol.
            objects_error_.erase(toi);
            erase_object(toi);
        }
    }
    // Cleared before the trackers are erased, since the ring points at them. An open object that
    // loses its tracker here gets a new one when hot_object next looks it up.
    hot_ = {};
    std::erase_if(passes_, tail_over);
    std::erase_if(fdt_passes_, tail_over);
    for (auto it = fdt_receivers_.begin(); it != fdt_receivers_.end();) {
        FdtReceiver& fdt = *it->second;
        fdt.update_expired_state(now);
        // take_fdt ignores packets for a failed or expired receiver, so removing it is what lets
        // the same instance ID be received again.
        bool drop = fdt.state() == FDTState::Error || fdt.state() == FDTState::Expired;
        if (!drop && fdt.state() == FDTState::Receiving && config_.object_timeout) {
            // An instance whose missing packets never come again would otherwise stay forever.
            const auto idle = fdt.idle();
            if (idle > *config_.object_timeout) {
                session_log::warn(LogKind::Fdt, kTarget, "TSI={} FDT instance {} Expired ! last activity={} max={}",
                                  tsi_, fdt.fdt_id(), lazy([&] { return duration_debug(idle); }),
                                  duration_debug(*config_.object_timeout));
                drop = true;
            }
        }
        // The tracker goes with its receiver, otherwise later packets would count as continuing a
        // pass that has no receiver and be ignored. The ID is read before the entry holding it is
        // erased.
        if (drop) fdt_passes_.erase(it->first);
        it = drop ? fdt_receivers_.erase(it) : std::next(it);
    }
}

// Forgets open objects, trackers and datagram history. Completed objects, failed TOIs, the FDT
// history and FDT instances still being received remain.
void Receiver::drop_open_objects() {
    for (auto& [toi, obj] : objects_) obj->set_quiet_drop();
    clear_objects();
    passes_.clear();
    fdt_passes_.clear();
    forget_datagrams();
    // Lets the next completed FDT instance break the numbering with only a debug message.
    input_restarted_ = true;
}

void Receiver::close_endings(bool all, std::optional<SystemTime> now) {
    // A reception the next pass ended stays open a few datagrams of the session, for late packets
    // of its pass (told by their identifications), then ends interrupted when the next pass began.
    for (auto it = endings_.begin(); it != endings_.end();) {
        // Age by time is tested only when the caller supplies a time, and a clock that went
        // backwards makes nothing old.
        const bool old = now && *now >= it->second.time && *now - it->second.time > RecentDatagrams::kCopyDelay;
        // If kDepth were 10, a reception ended at datagram 100 would stay open through datagram
        // 110 and be closed at 111.
        if (!all && !old && datagrams_ - it->second.datagram <= PassTracker::kDepth) {
            ++it;
            continue;
        }
        // The entry is moved out and erased before the object is told, so the iterator already
        // points at the next one. An object no longer receiving is simply destroyed.
        Ending e = std::move(it->second);
        it = endings_.erase(it);
        if (e.obj->state() == ObjectState::Receiving) e.obj->error("The sender started the object over", e.time, true);
    }
}

// Offers a late packet to the reception its pass belonged to; if that has been closed, the packet
// is dropped.
void Receiver::take_earlier(u128 toi, const AlcPkt& pkt, SystemTime now) {
    auto it = endings_.find(toi);
    if (it == endings_.end()) return;
    ObjectReceiver& obj = *it->second.obj;
    obj.push(pkt, now);
    if (obj.state() == ObjectState::Receiving) return;
    // A late completion is recorded only when no newer reception of the TOI is open, as that one
    // will record its own outcome. A late failure is not added to objects_error_.
    if (obj.state() == ObjectState::Completed && !objects_.count(toi) &&
        obj.cache_control().value_or(ObjectCacheControl::no_cache()).kind != ObjectCacheControl::Kind::NoCache) {
        objects_completed_[toi] = obj.create_meta();
    }
    endings_.erase(it);
}

// For an input that begins again, such as a replay loop. The objects are told directly, without
// check_object_state, so none is remembered as failed and the next loop may start at any symbol.
void Receiver::restart_input() {
    // What waited goes where it belongs first; what is still being received then ends
    // interrupted, as when the input ends, without a warning at every loop.
    give_back_all();
    const SystemTime now = last_timestamp_.value_or(std::chrono::system_clock::now());
    for (auto& [toi, obj] : objects_) {
        obj->set_quiet_drop();
        if (obj->state() == ObjectState::Receiving) obj->error("The input started over before the object was complete", now, true);
    }
    drop_open_objects();
}

// Flushes every tracker regardless of age, where cleanup flushes only those whose time is over.
void Receiver::give_back_all() {
    close_endings(true);
    // A late packet may complete its object.
    std::vector<u128> waited;
    for (const auto& entry : passes_) {
        if (entry.second.waiting()) waited.push_back(entry.first);
    }
    for (const u128 toi : waited) {
        if (auto it = passes_.find(toi); it != passes_.end()) give_back(toi, it->second);
    }
    for (auto& entry : fdt_passes_) {
        if (entry.second.waiting()) give_back_fdt(entry.first, entry.second);
    }
}

// Unlike restart_input, this also discards FDT instances still being received. Completed objects
// and the FDT history stay for the destructor to use.
void Receiver::end_input() {
    // What waited goes where it belongs first.
    give_back_all();
    drop_open_objects();
    for (auto& [id, fdt] : fdt_receivers_) fdt->set_quiet_drop();
    fdt_receivers_.clear();
}

// Ends open objects through check_object_state, so unlike in restart_input the outcome is recorded
// and the list of failed TOIs may be trimmed.
void Receiver::interrupt_open_objects() {
    // What waited goes where it belongs first.
    give_back_all();
    const SystemTime now = last_timestamp_.value_or(std::chrono::system_clock::now());
    // Collected first because check_object_state erases from objects_ during the second loop.
    std::vector<u128> open;
    open.reserve(objects_.size());
    for (const auto& [toi, obj] : objects_) {
        if (obj->state() == ObjectState::Receiving) open.push_back(toi);
    }
    for (const u128 toi : open) {
        auto it = objects_.find(toi);
        if (it == objects_.end()) continue;  // trimmed with the error list meanwhile
        it->second->error("The input ended before the object was complete", now, true);
        check_object_state(toi);
    }
}

// Without a session time-out the session never expires. The comparison is strict and uses the
// input clock, which cleanup or another user of a shared clock can advance while this session
// receives nothing.
bool Receiver::is_expired() const {
    if (!config_.session_timeout) return false;
    const auto idle = clock_->now() - last_activity_;
    common::log::debug(kTarget, "Check elapsed {}", lazy([&] { return duration_debug(idle); }));
    return idle > *config_.session_timeout;
}

}  // namespace flute
