// The receiver of one FLUTE session (one TSI on one UDP endpoint): routes TOI 0 to the FDT
// receiver of the packet's FDT instance and every other TOI to that object's receiver, keeps
// the last 10 complete FDT instances and attaches objects to them, remembers completed and
// failed objects, tells the writer factory of FDT instances and cache-control changes, and drops
// idle objects and FDT instances at cleanup.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>

#include "common/src/result.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/receiver/fdtreceiver.hpp"
#include "flute/src/receiver/objectreceiver.hpp"
#include "flute/src/receiver/passtracker.hpp"

namespace flute {

struct ReceiverConfig {
    // Byte budget of each object receiver (pre-FDT packet cache, block decoders); absent: 10 MiB.
    std::optional<std::uint64_t> max_object_cache_size;
    // Idle time after which the whole session is expired; absent: never. Idle times are input
    // time (InputClock): the input carrying packets, none of this session's.
    std::optional<std::chrono::nanoseconds> session_timeout;
    // Idle time after which an object (or an FDT instance) still being received is dropped.
    std::optional<std::chrono::nanoseconds> object_timeout = std::chrono::seconds(10);
    std::uint64_t max_objects_error = 0;
    bool object_receive_once = true;
    bool enable_fdt_expiration_check = true;
};

using U128Hash = U128Hasher;

class Receiver {
public:
    static constexpr std::size_t kMaxFdtHistory = 10;

    // `clock`: the input clock shared by the sessions of one input (the multi-session receiver's);
    // none: a clock of its own, moved on by this session's packets and cleanups.
    Receiver(const UDPEndpoint& endpoint, std::uint64_t tsi, ObjectWriterBuilderPtr builder,
             std::optional<ReceiverConfig> config, std::shared_ptr<InputClock> clock = nullptr);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // `ip_id`: the IPv4 identification of the packet's datagram (0 when not known), which tells
    // a copy the network made from a packet the sender sent again.
    common::Result<void> push(const AlcPkt& pkt, SystemTime now, std::uint16_t ip_id = 0);
    common::Result<void> push_data(std::span<const std::uint8_t> data, SystemTime now, std::uint16_t ip_id = 0);
    void cleanup(SystemTime now);
    // Drops every object in progress, quietly: the input starts over (a replay's next pass). The
    // FDT instance numbering starting over with it is then not reported as a gap.
    void drop_open_objects();
    // The input starts over (a replay's next pass): packets waiting are placed, the objects in
    // progress end interrupted, quietly, as when a capture played once ends; then as above.
    void restart_input();
    // The input ends for good (the program or the context stops): the objects and the FDT
    // instances in progress are cut on purpose, not lost, and go quietly. An FDT instance is kept
    // across a replay's next pass, which sends it again.
    void end_input();
    // The input ended for good (a capture played once was read to its end): no packet will
    // come, so every object in progress ends interrupted, as one cut by its sender would, and
    // its writer is told so at the session's last packet time.
    void interrupt_open_objects();
    bool is_expired() const;
    void check_object_state(u128 toi);
    void gc_object_error();

    const UDPEndpoint& endpoint() const { return endpoint_; }
    std::uint64_t tsi() const { return tsi_; }
    std::size_t nb_objects() const { return objects_.size(); }
    std::size_t nb_objects_error() const { return objects_error_.size(); }
    std::size_t nb_objects_completed() const { return objects_completed_.size(); }
    // Objects and FDT instances whose current pass is followed (in progress, or decoded and
    // perhaps still sending repair symbols).
    std::size_t nb_passes() const { return passes_.size() + fdt_passes_.size(); }
    // Passes followed of objects no longer being received, at most, per session.
    static constexpr std::size_t kMaxPasses = 4096;
    std::size_t nb_fdt_history() const { return fdt_history_.size(); }
    std::size_t nb_fdt_receiving() const { return fdt_receivers_.size(); }
    const std::map<u128, ObjectMetadata>& objects_completed() const { return objects_completed_; }
    const std::set<u128>& objects_error() const { return objects_error_; }
    const ReceiverConfig& config() const { return config_; }
    // The complete FDT instance ids of the history, newest first.
    std::vector<std::uint32_t> fdt_history_ids() const;

private:
    common::Result<void> push_obj(const AlcPkt& pkt, SystemTime now);
    common::Result<void> push_fdt_obj(const AlcPkt& pkt, SystemTime now);
    void fdt_complete(std::uint32_t fdt_id, SystemTime now);

    // The session's datagrams as far as copies, orders and silences go (see the README's
    // "Passes"): whether identifications vary and rise, the datagram's bytes, its time.
    void note_id(std::uint16_t ip_id);
    bool ids_rise() const;
    void mark_datagram(const AlcPkt& pkt, std::uint16_t ip_id);
    // Notes the datagram's time: the session's gaps, and whether it ends a silence.
    void note_datagram(SystemTime now);
    std::chrono::nanoseconds usual_gap() const;
    void forget_datagrams();
    // The tracker of an object's passes (made when missing, the oldest finished one going when
    // kMaxPasses are followed), and what it learns of the object's FEC parameters.
    PassTracker& pass_of(u128 toi);
    void learn(PassTracker& pass, const AlcPkt& pkt, const ObjectReceiver* obj) const;
    void forget_pass(u128 toi) {
        hot_ = {};
        passes_.erase(toi);
    }
    // A new object receiver for the packet's TOI, attached to the newest FDT instance that lists
    // it, with the packet pushed.
    common::Result<void> new_object(const AlcPkt& pkt, SystemTime now, PassTracker* pass);

    // What the pass tracker said of an object's packet and of those that waited before it.
    // Carries out what the pass tracker said: the packets released, then the packet pushed
    // (none when the waiting packets were flushed).
    common::Result<void> apply_fdt(std::uint32_t fdt_id, PassTracker::Outcome out, const AlcPkt* pkt, SystemTime now);
    common::Result<void> apply(u128 toi, PassTracker& pass, PassTracker::Outcome out, const AlcPkt* pkt,
                               SystemTime now);
    // A packet into the object's reception in progress; nothing when there is none (the tail of
    // a pass that decoded).
    void take_into(u128 toi, PassTracker& pass, const AlcPkt& pkt, SystemTime now);
    // The reception in progress ends, interrupted: the sender started over.
    void end_reception(u128 toi, SystemTime now);
    common::Result<void> begin_reception(u128 toi, const AlcPkt& pkt, SystemTime now, PassTracker* pass);
    // The packets waiting in an object's tracker go to its reception (late ones) or are dropped.
    void give_back(u128 toi, PassTracker& pass);
    void end_fdt_reception(std::uint32_t fdt_id);
    // A packet into the FDT instance's reception in progress, begun when `begin`.
    common::Result<void> take_fdt(std::uint32_t fdt_id, const AlcPkt& pkt, SystemTime now, bool begin);
    void give_back_fdt(std::uint32_t fdt_id, PassTracker& pass);
    // Every object's and FDT instance's waiting packets, given back: the input ends.
    void give_back_all();

    ReceiverConfig config_;
    std::deque<std::unique_ptr<FdtReceiver>> fdt_history_;
    bool input_restarted_ = false;  // until the next FDT instance completes
    UDPEndpoint endpoint_;
    std::uint64_t tsi_;
    std::shared_ptr<InputClock> clock_;
    InputTime last_activity_;
    std::unordered_map<u128, std::unique_ptr<ObjectReceiver>, U128Hash> objects_;
    // The objects of the last packets: a session sends a few objects at a time, each packet
    // after packet, so the next packet is nearly always for one of them. Forgotten whenever an
    // object leaves objects_, which only the two functions below do.
    struct HotObject {
        u128 toi{};
        ObjectReceiver* obj = nullptr;
        PassTracker* pass = nullptr;
    };
    static constexpr std::size_t kHotObjects = 4;
    HotObject* hot_object(u128 toi);
    void remember_hot(u128 toi, ObjectReceiver* obj, PassTracker* pass);
    void erase_object(u128 toi) {
        hot_ = {};
        objects_.erase(toi);
    }
    void clear_objects() {
        hot_ = {};
        objects_.clear();
    }
    std::array<HotObject, kHotObjects> hot_{};
    std::size_t hot_next_ = 0;  // the entry the next object found takes
    ObjectWriterBuilderPtr writer_;
    std::map<u128, ObjectMetadata> objects_completed_;
    std::unordered_map<u128, PassTracker, U128Hash> passes_;
    std::unordered_map<std::uint32_t, PassTracker> fdt_passes_;  // by FDT instance id
    std::set<u128> objects_error_;
    std::map<std::uint32_t, std::unique_ptr<FdtReceiver>> fdt_receivers_;
    std::optional<SystemTime> last_timestamp_;

    // The session's IPv4 identifications: whether they vary, and whether each comes after the one
    // before (steps forward and back, halved now and then).
    std::optional<std::uint16_t> first_id_;
    std::optional<std::uint16_t> previous_id_;
    bool ids_vary_ = false;
    std::uint32_t id_steps_up_ = 0, id_steps_down_ = 0;
    RecentDatagrams recent_;  // while identifications do not rise
    // The order of the sender's symbols, of objects and of FDT instances apart: the two are often
    // sent by different parts of a sender.
    SenderOrder order_{true}, fdt_order_{true};
    // The session's gaps between datagrams, and the newest datagram after a silence: a gap over
    // kSilenceFactor times the usual one, kSilenceFloor at least. Inside a pass the sender keeps
    // sending: the longest gap there is that of the most packets lost in a row (bursts of 8, runs
    // of random loss, 3 more held back by reordering), jittered, some 20 usual gaps.
    static constexpr std::size_t kGaps = 32;
    static constexpr std::size_t kMinGaps = 4;
    static constexpr int kSilenceFactor = 32;
    static constexpr std::chrono::milliseconds kSilenceFloor{100};
    std::array<std::chrono::nanoseconds, kGaps> gaps_{};
    std::size_t nb_gaps_ = 0;
    std::optional<SystemTime> previous_datagram_;
    std::optional<SystemTime> silence_end_;
    std::uint64_t datagrams_ = 0;  // of the session, for the depth of reordering
    // Receptions that the next pass ended, open for the late packets of their pass a few
    // datagrams more, where identifications tell those.
    struct Ending {
        std::unique_ptr<ObjectReceiver> obj;
        SystemTime time{};           // when the next pass began
        std::uint64_t datagram = 0;  // the session's datagram then
    };
    std::map<u128, Ending> endings_;
    // Ends those past the depth of reordering, or ended longer ago than a copy's delay before
    // `now` (`all`: every one).
    void close_endings(bool all, std::optional<SystemTime> now = std::nullopt);
    void take_earlier(u128 toi, const AlcPkt& pkt, SystemTime now);
    SessionView view_;  // of the packet being taken
};

// "1.5s"-style form of a duration for log lines.
std::string duration_debug(std::chrono::nanoseconds d);

}  // namespace flute
