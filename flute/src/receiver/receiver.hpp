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

    common::Result<void> push(const AlcPkt& pkt, SystemTime now);
    common::Result<void> push_data(std::span<const std::uint8_t> data, SystemTime now);
    void cleanup(SystemTime now);
    // Drops every object in progress, quietly: the input starts over (a replay's next pass). The
    // FDT instance numbering starting over with it is then not reported as a gap.
    void drop_open_objects();
    // The input ends for good (the program or the context stops): the objects and the FDT
    // instances in progress are cut on purpose, not lost, and go quietly. An FDT instance is kept
    // across a replay's next pass, which sends it again.
    void end_input();
    bool is_expired() const;
    void check_object_state(u128 toi, SystemTime now);
    void gc_object_error();

    const UDPEndpoint& endpoint() const { return endpoint_; }
    std::uint64_t tsi() const { return tsi_; }
    std::size_t nb_objects() const { return objects_.size(); }
    std::size_t nb_objects_error() const { return objects_error_.size(); }
    std::size_t nb_objects_completed() const { return objects_completed_.size(); }
    // Objects whose last transmission completed and may still be sending symbols.
    std::size_t nb_objects_finished() const { return finished_.size(); }
    static constexpr std::size_t kMaxFinished = 4096;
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

    // Symbols further apart than this after a transmission completed begin the next one, unless
    // the transmission had its packets further apart (then kTailPaces times its pace). Three:
    // with gaps jittered by up to half the spacing, a pace read from a few of them can be half
    // the spacing and a tail's gap one and a half times it.
    static constexpr std::chrono::milliseconds kTailPause{100};
    static constexpr int kTailPaces = 3;
    // The time between two consecutive packets of one object in this session: the median of the
    // last kSpacingGaps such gaps of its recent objects (files, not FDT instances, which a sender
    // may send on their own between files); none before the first.
    static constexpr std::size_t kSpacingGaps = 16;
    std::optional<std::chrono::nanoseconds> object_spacing() const;
    void note_object_gap(std::chrono::nanoseconds gap) { gaps_[nb_gaps_++ % kSpacingGaps] = gap; }
    // A symbol a finished transmission carried, again sooner than this or than half the
    // transmission's pace, is a copy the network made, not the sender's next transmission.
    static constexpr std::chrono::milliseconds kDuplicateWindow{1};

    // The last transmission of an object or FDT instance that completed. A sender may go on with
    // symbols the receiver no longer needs (repair symbols after it decoded): they are the tail of
    // that transmission and must not start a new reception, which would be counted as another.
    struct Finished {
        std::vector<BlockSymbols> blocks;
        // The time between its packets: the longest gap before completion, and no less than the
        // session's object spacing, since jitter may have brought its few packets closer. A
        // transmission complete on its first packet, in a session with no spacing known yet, has
        // none: the first symbol of the tail tells it.
        std::optional<std::chrono::nanoseconds> pace;
        SystemTime last{};  // packet time of its latest symbol
    };
    template <class Map, class Key>
    void remember_finished(Map& finished, Key key, const std::vector<BlockSymbols>& blocks,
                           std::optional<std::chrono::nanoseconds> largest_gap, SystemTime now);
    // True when the packet continues the finished transmission (and is counted in it); false
    // when it begins the next transmission. `object`: a file's, whose gaps tell the session's
    // object spacing (an FDT instance's do not).
    bool continues(Finished& fin, const PayloadID& pid, SystemTime now, bool object);
    // A new object receiver for the packet's TOI, attached to the newest FDT instance that lists
    // it, with the packet pushed.
    common::Result<void> new_object(const AlcPkt& pkt, SystemTime now);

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
    };
    static constexpr std::size_t kHotObjects = 4;
    ObjectReceiver* hot_object(u128 toi);
    void remember_hot(u128 toi, ObjectReceiver* obj);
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
    std::unordered_map<u128, Finished, U128Hash> finished_;
    std::unordered_map<std::uint32_t, Finished> fdt_finished_;  // by FDT instance id
    std::set<u128> objects_error_;
    std::map<std::uint32_t, std::unique_ptr<FdtReceiver>> fdt_receivers_;
    std::optional<SystemTime> last_timestamp_;
    std::array<std::chrono::nanoseconds, kSpacingGaps> gaps_{};  // ring of the last object gaps
    std::size_t nb_gaps_ = 0;                                     // pushed so far
};

// "1.5s"-style form of a duration for log lines.
std::string duration_debug(std::chrono::nanoseconds d);

}  // namespace flute
