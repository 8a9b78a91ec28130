// The reception library's entry point: takes every UDP payload of every FLUTE session with the
// endpoint it came from and the packet time, parses it as an ALC packet, optionally filters it by
// TSI, and routes it to the session receiver of its (endpoint, TSI), made on the session's first
// packet and dropped when the sender closes the session, when it is idle past the session
// time-out (checked at cleanup, on input time, which stands still while the whole input is
// silent), or with the multi-session receiver. Listeners hear of every session opened and closed.
// The lines a session's packets make (its warnings and the library errors) are limited per kind
// and session (SessionLog): the log of a session is kept while it lives and for a while after,
// so a broken sender that closes and opens its session again is limited all the same. A count
// held back is said once the next line of its kind is due, on the next packet or cleanup at or
// past that time whichever session it is of, and when the input ends (end_input,
// interrupt_open_objects).
// Single-threaded: use it from its owner's thread only, and never call back into it from a
// listener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/tsifilter.hpp"
#include "flute/src/common/udpendpoint.hpp"
#include "flute/src/receiver/receiver.hpp"
#include "flute/src/receiver/writer/objectwriter.hpp"
#include "flute/src/tools/sessionlog.hpp"

namespace flute {

struct ReceiverEndpoint {
    UDPEndpoint endpoint;
    std::uint64_t tsi = 0;

    bool operator==(const ReceiverEndpoint&) const = default;
    // ReceiverEndpoint { endpoint: UDPEndpoint { .. }, tsi: N }
    std::string debug() const;
};

// Not noexcept on purpose: libstdc++ then keeps each key's hash in its node, so a lookup walks
// a bucket comparing stored hashes instead of hashing every neighbour's strings again.
struct ReceiverEndpointHash {
    std::size_t operator()(const ReceiverEndpoint& k) const {
        return std::hash<UDPEndpoint>{}(k.endpoint) ^ (std::hash<std::uint64_t>{}(k.tsi) * 0x9e3779b97f4a7c15ull);
    }
};

class MultiReceiverListener {
public:
    virtual ~MultiReceiverListener() = default;
    // A session was just found; called before its receiver is made.
    virtual void on_session_open(const ReceiverEndpoint& endpoint) = 0;
    // A session has been, or is about to be, dropped.
    virtual void on_session_closed(const ReceiverEndpoint& endpoint) = 0;
    std::string debug() const { return "MultiReceiverListener"; }
};

class MultiReceiver {
public:
    MultiReceiver(ObjectWriterBuilderPtr writer, std::optional<ReceiverConfig> config, bool enable_tsi_filtering);
    ~MultiReceiver();
    MultiReceiver(const MultiReceiver&) = delete;
    MultiReceiver& operator=(const MultiReceiver&) = delete;

    // Ids 0, 1, 2, ...; never reused.
    std::uint64_t add_listener(std::shared_ptr<MultiReceiverListener> listener);
    void remove_listener(std::uint64_t id);

    // Where a caller keeps the session receiver of a stream of packets (one per route of its
    // own) to find it again without a table lookup. Checked before use: a hint of a dropped
    // session or of another endpoint is simply refreshed.
    struct SessionHint {
        Receiver* receiver = nullptr;
        SessionLog* log = nullptr;
        std::uint64_t generation = 0;
    };

    // One UDP payload; the error of a packet that does not parse, or of its session receiver.
    // `ip_id`: the IPv4 identification of its datagram (0 when not known), see Receiver::push.
    common::Result<void> push(const UDPEndpoint& endpoint, std::span<const std::uint8_t> data, SystemTime now,
                              SessionHint* hint = nullptr, std::uint16_t ip_id = 0);
    // The same with the packet already parsed (its `data` the whole UDP payload).
    common::Result<void> push_parsed(const UDPEndpoint& endpoint, const AlcPkt& pkt, SystemTime now,
                                     SessionHint* hint = nullptr, std::uint16_t ip_id = 0);
    // Drops idle sessions, then cleans up the others (objects and FDT instances past time-out).
    void cleanup(SystemTime now);
    // Every session drops its objects in progress at debug level (the input starts over).
    void drop_open_objects();
    // Every session places its waiting packets and ends its objects in progress interrupted,
    // quietly (a replay's next pass).
    void restart_input();
    // Every session ends its input quietly (the context stops); the counts held back are said.
    void end_input();
    // The input ended for good: every session ends its objects in progress as interrupted, and
    // the counts held back are said.
    void interrupt_open_objects();

    std::size_t nb_objects() const;
    std::size_t nb_objects_error() const;
    std::size_t nb_sessions() const { return sessions_.size(); }
    // The session receiver of a key, or null.
    const Receiver* session(const ReceiverEndpoint& key) const;

    void add_listen_tsi(const UDPEndpoint& endpoint, std::uint64_t tsi);
    void remove_listen_tsi(const UDPEndpoint& endpoint, std::uint64_t tsi);
    void add_listen_all_tsi(const UDPEndpoint& endpoint);
    void remove_listen_all_tsi(const UDPEndpoint& endpoint);

    // The log of a session's lines, made on first use (sessions dropped or never made have one
    // too: a packet that does not parse, the close of a session that is not open).
    SessionLog& session_log(const ReceiverEndpoint& key);

private:
    // Logs of sessions that are gone are forgotten this long (input time) after their last use,
    // or all at once when this many are kept (a stream of ever new TSIs).
    static constexpr std::chrono::seconds kLogKept{10};
    static constexpr std::size_t kMaxLogs = 4096;
    void forget_logs(SystemTime now);
    common::Result<void> push_to_session(const UDPEndpoint& endpoint, const AlcPkt& pkt, SystemTime now,
                                         SessionHint* hint, std::uint16_t ip_id);
    // A scope into a session's log that, once closed, notes when the log has begun to hold
    // lines back.
    class Scope;
    void note_holding(SessionLog& log);
    // Says the held counts that are due at `now` (every one with `all`).
    void say_held(SystemTime now, bool all);
    void say_held_if_due(SystemTime now) {
        if (next_due_ && (now >= *next_due_ || now < last_time_)) say_held(now, now < last_time_);
        last_time_ = now;
    }

    std::optional<ReceiverConfig> config_;
    // The input's own time, shared by every session: a session idles while the others carry on.
    std::shared_ptr<InputClock> clock_ = std::make_shared<InputClock>();
    std::unordered_map<ReceiverEndpoint, std::unique_ptr<Receiver>, ReceiverEndpointHash> sessions_;
    std::unordered_map<ReceiverEndpoint, std::unique_ptr<SessionLog>, ReceiverEndpointHash> logs_;
    SessionLog unreadable_log_;  // packets whose LCT header names no session
    std::vector<SessionLog*> holding_;  // the logs that hold lines back, each once
    std::optional<SystemTime> next_due_;  // when the first of their counts is due
    SystemTime last_time_{};              // the latest time the receiver was given
    TSIFilter tsifilter_;
    ObjectWriterBuilderPtr writer_;
    std::unordered_map<std::uint64_t, std::shared_ptr<MultiReceiverListener>> listeners_;
    std::uint64_t listener_id_ = 0;
    // Moves on whenever a session is dropped, which outdates every hint given before.
    std::uint64_t generation_ = 1;
    bool enable_tsi_filtering_;
};

}  // namespace flute
