// The packet receiver of one analysis context: a dedicated thread that pulls frames from the
// context's packet source, strips the link, IPv4 and UDP layers, parses the ALC/LCT header and
// routes the packet: the announcement channel's NACI session (224.0.23.14:3937, TSI 1) to the
// carousels manager, every other ALC packet to the FLUTE actor, and the size of every routed
// frame to the bitrate actor. It publishes the source's statistics at most once a second.
//
// The thread never waits on its consumers: the sink's calls must not block (try-send).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/common/udpendpoint.hpp"
#include "signalling/src/dvbnip/endpointaddress.hpp"
#include "src/flute/naci.hpp"
#include "src/receiver/ipv4header.hpp"
#include "src/receiver/packetgenerator.hpp"
#include "src/receiver/packetreaderinfo.hpp"

namespace skerrow::receiver {

// The input of a context, fixed when the context is created.
struct Device {
    std::string name;  // live capture: refused
};
struct PCAPFile {
    std::filesystem::path path;
};
struct TSFile {
    std::filesystem::path path;
    std::uint64_t bitrate = 0;  // bits per second, at least 1
};
struct QStream {
    std::string uri;
};
using ConfigInput = std::variant<Device, PCAPFile, TSFile, QStream>;
struct Config {
    ConfigInput input;
    bool enable_loop = false;
};

// The session a routed packet belongs to, TSI included; the source address is kept only on the
// announcement channel.
using EndpointAddress = signalling::dvbnip::EndpointAddress;

// The DVB-NIP announcement channel: 224.0.23.14, port 3937.
inline constexpr std::array<std::uint8_t, 4> kAnnouncementGroup{224, 0, 23, 14};
inline constexpr std::uint16_t kAnnouncementPort = 3937;

// Where the receive thread hands packets. Every call runs on the receive thread and must not
// block: a full queue costs the packet, never the input.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    // The NACI record of a packet of the announcement channel's NACI session: for the carousels
    // manager.
    // `packet_len` is the ALC packet's byte length, `toi` its TOI.
    virtual void push_naci(SystemTime time, const EndpointAddress& endpoint, const flute::Naci& naci,
                           std::uint64_t packet_len, common::u128 toi) = 0;
    // Every other ALC packet: for the FLUTE actor (the sink copies the payload, valid during the
    // call only). May be gathered until `flush`.
    virtual void push_alc(const ::flute::UDPEndpoint& endpoint, std::span<const std::uint8_t> payload,
                          SystemTime time) = 0;
    // The same as parsed here (`pkt.data` the payload), with the receive thread's number for
    // the packet's session (1..4096; the numbers start over when its table of sessions does):
    // the FLUTE actor then neither parses it again nor looks its session up. `ip_id`: the
    // datagram's IPv4 identification, which tells the network's copies of a datagram.
    virtual void push_session_alc(const ::flute::UDPEndpoint& endpoint, const ::flute::AlcPkt& pkt,
                                  SystemTime time, std::uint32_t /*route*/, std::uint16_t /*ip_id*/) {
        push_alc(endpoint, pkt.data, time);
    }
    // Every routed frame: its whole captured length, link header included. May be gathered
    // until `flush`.
    virtual void push_bitrate(const EndpointAddress& endpoint, std::size_t frame_len, SystemTime time) = 0;
    // The same with the session's note, which the receive thread keeps with the session for the
    // sink (where the sink filed it, to find it again without a lookup); zero at first.
    struct SessionNote {
        std::uint64_t tag = 0;
        void* where = nullptr;
    };
    virtual void push_session_bitrate(const EndpointAddress& endpoint, std::size_t frame_len, SystemTime time,
                                      SessionNote& /*note*/) {
        push_bitrate(endpoint, frame_len, time);
    }
    // The source ended a pass or ended: hand on whatever is gathered.
    virtual void flush() {}
    // Nothing is due from the source yet: hand on what should not wait longer.
    virtual void idle() { flush(); }
    // The input starts over (a replay loops, a stream reconnects).
    virtual void input_restarted() {}
    // The input ended for good (read to its end, no loop); what was gathered went on before.
    virtual void input_ended() {}
};

// State shared between the handle, its copies and the thread.
struct PacketReceiverShared {
    mutable std::shared_mutex mu;
    PacketReaderInfo info;  // filesize..last_packet_time absent, status Stopped (a stream box: Connecting) at first
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
};

// A packet source for a configuration. Device is refused ("Live capture is not enabled").
// `stop`, when given, cuts short the wait for a stream box that does not answer.
common::Result<std::unique_ptr<PacketGenerator>> make_packet_generator(const Config& config,
                                                                       Clock& clock = SystemClock::instance(),
                                                                       const std::atomic<bool>* stop = nullptr);

class PacketReceiverActor {
public:
    PacketReceiverActor(std::unique_ptr<PacketGenerator> source, std::shared_ptr<PacketSink> sink,
                        std::shared_ptr<PacketReceiverShared> shared, Clock& clock = SystemClock::instance());
    static common::Result<PacketReceiverActor> create(const Config& config, std::shared_ptr<PacketSink> sink,
                                                      std::shared_ptr<PacketReceiverShared> shared,
                                                      Clock& clock = SystemClock::instance());

    // The receive loop; returns when it ends (stop, end or failure of the input, failed reset).
    void run();
    // One frame through stripping, parsing and routing (what the loop does with each frame).
    void route(const Packet& packet);

    // Endpoints whose ALC parse failures are counted one by one; beyond, only the total grows.
    static constexpr std::size_t kMaxAlcErrorEndpoints = 1024;
    static constexpr std::chrono::seconds kAlcErrorLogInterval{1};

private:
    struct AlcErrors {
        std::uint64_t total = 0;
        std::uint64_t since_report = 0;
        std::optional<SystemTime> last_report;
        std::string reason;  // of the first one held back since the last report
    };

    void publish_stats();
    // The source's record with what the loop itself counts.
    PacketReaderInfo stats() const;
    // A datagram on a routed port that is not an ALC packet: counted per endpoint, reported at
    // most once a second of input time (`time`, the packet's) per endpoint with the count.
    void count_alc_error(const std::array<std::uint8_t, 4>& destination, std::uint16_t port, std::string_view reason,
                         SystemTime time);
    void report_alc_errors(const std::array<std::uint8_t, 4>& destination, std::uint16_t port, AlcErrors& e,
                           std::string_view reason, SystemTime time);
    // Reports the counts held back whose report is due at `time` (every one with `all`, as when
    // the input ends), so that none waits for a next datagram of its endpoint.
    void report_held_alc_errors(SystemTime time, bool all);
    // The same for every line this loop limits.
    void say_held_lines(SystemTime time, bool all);
    void route_frame(const Packet& packet);

    std::unique_ptr<PacketGenerator> source_;
    std::shared_ptr<PacketSink> sink_;
    std::shared_ptr<PacketReceiverShared> shared_;
    Clock* clock_;
    SystemTime last_copy_;
    std::map<std::pair<std::array<std::uint8_t, 4>, std::uint16_t>, AlcErrors> alc_errors_;
    std::uint64_t alc_errors_total_ = 0;
    std::optional<SystemTime> alc_errors_due_;  // when the first count held back is to be reported
    common::log::Limiter naci_log_;             // malformed EXT_NACI, on packet time
    SystemTime last_packet_time_{};
    std::optional<SystemTime> first_packet_time_;

    // The addresses of each session seen, built once rather than printed for every packet.
    // Bounded: started over past kMaxRoutes (stray traffic of many addresses or TSIs).
    struct RouteKey {
        std::uint32_t source = 0;  // 0 unless the source is part of the session
        std::uint32_t destination = 0;
        std::uint16_t port = 0;
        std::uint64_t tsi = 0;
        bool operator==(const RouteKey&) const = default;
    };
    struct RouteKeyHash {
        std::size_t operator()(const RouteKey& k) const noexcept {
            std::uint64_t h = (std::uint64_t(k.source) << 32 | k.destination) * 0x9e3779b97f4a7c15ull;
            h ^= (k.tsi + (std::uint64_t(k.port) << 48)) * 0xc2b2ae3d27d4eb4full;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    struct Route {
        EndpointAddress endpoint;
        ::flute::UDPEndpoint udp;
        std::uint32_t number = 0;  // 1.. in order of arrival since the table last started over
        bool naci = false;  // the announcement channel's NACI session
        PacketSink::SessionNote note;
    };
    static constexpr std::size_t kMaxRoutes = 4096;
    Route& route_of(const UdpDatagram& udp, std::uint64_t tsi);
    // Every packet looks its session up: an open-addressed table of keys (a few dozen KB, which
    // stays in cache) points into the routes, where a node-based table walks two cold nodes.
    // Slots with index 0 are free; the table is kept at most half full.
    struct RouteSlot {
        RouteKey key;
        std::uint32_t index = 0;  // 1 + position in routes_
    };
    std::vector<RouteSlot> route_slots_;
    std::vector<std::unique_ptr<Route>> routes_;  // addresses stay while the table grows
};

class PacketReceiver {
public:
    // A receiver with no thread (status Stopped, finished); create() starts a real one.
    PacketReceiver();
    // Starts the receive thread (detached) and returns at once.
    static PacketReceiver create(const Config& config, std::shared_ptr<PacketSink> sink);
    // The same with the context's handles; HandleSink (below) adapts them.
    template <class Bitrate, class Flute, class Carousels>
    static PacketReceiver create(const Config& config, const Bitrate& bitrate, const Flute& flute,
                                 const Carousels& carousels);

    // A copy of the last published statistics.
    PacketReaderInfo get_stats() const;
    // Asks the thread to end before its next packet; harmless when it has ended.
    void stop() const;
    // True once the receive thread has ended.
    bool finished() const { return shared_->finished.load(); }

private:
    explicit PacketReceiver(std::shared_ptr<PacketReceiverShared> s) : shared_(std::move(s)) {}
    std::shared_ptr<PacketReceiverShared> shared_;
};

// Adapts the context's handles to PacketSink: the one place that knows their calls. Packet
// counts go through the bitrate handle's batcher (`Bitrate::Batcher`), owned by the thread.
template <class Bitrate, class Flute, class Carousels>
class HandleSink final : public PacketSink {
public:
    HandleSink(Bitrate b, Flute f, Carousels c)
        : counts_(b), flute_(std::move(f)), carousels_(std::move(c)) {}
    void push_naci(SystemTime time, const EndpointAddress& endpoint, const flute::Naci& naci, std::uint64_t packet_len,
                   common::u128 toi) override {
        carousels_.push_naci(time, endpoint, naci, packet_len, toi);
    }
    void push_alc(const ::flute::UDPEndpoint& endpoint, std::span<const std::uint8_t> payload,
                  SystemTime time) override {
        add_alc(endpoint, payload, time, 0, nullptr, 0);
    }
    void push_session_alc(const ::flute::UDPEndpoint& endpoint, const ::flute::AlcPkt& pkt, SystemTime time,
                          std::uint32_t route, std::uint16_t ip_id) override {
        add_alc(endpoint, pkt.data, time, route, &pkt, ip_id);
    }
    void push_bitrate(const EndpointAddress& endpoint, std::size_t frame_len, SystemTime time) override {
        counts_.add(endpoint, frame_len, time);
    }
    void push_session_bitrate(const EndpointAddress& endpoint, std::size_t frame_len, SystemTime time,
                              SessionNote& note) override {
        counts_.add(endpoint, frame_len, time, note.tag, note.where);
    }
    void flush() override {
        const auto now = std::chrono::steady_clock::now();
        flush_packets(now);
        flush_counts(now);
    }
    void idle() override {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_flush_ >= kIdleWait) flush_packets(now);
        // Counts feed plots read once a second: they wait longer, for fewer wake-ups of the actor.
        if (now - last_counts_flush_ >= kCountsIdleWait) flush_counts(now);
    }
    void input_restarted() override {
        if constexpr (requires { flute_.input_restarted(); }) flute_.input_restarted();
    }
    void input_ended() override {
        if constexpr (requires { flute_.input_ended(); }) flute_.input_ended();
    }

private:
    void flush_packets(std::chrono::steady_clock::time_point now) {
        flute_.push_batch(alc_);
        last_flush_ = now;
    }
    void flush_counts(std::chrono::steady_clock::time_point now) {
        counts_.flush();
        last_counts_flush_ = now;
    }
    void add_alc(const ::flute::UDPEndpoint& endpoint, std::span<const std::uint8_t> payload, SystemTime time,
                 std::uint32_t route, const ::flute::AlcPkt* parsed, std::uint16_t ip_id) {
        // The batch went with the last post: room for the next one at once, not by doubling.
        if (alc_.capacity() == 0) alc_.reserve(kAlcBatch);
        auto& m = alc_.emplace_back();
        m.endpoint = endpoint;
        m.payload = payload_buffer();
        // Buffers go round between the packets of all sizes: each holds a full-size packet, so
        // that a buffer of a short one is not grown again for the next.
        if (m.payload.capacity() < payload.size()) m.payload.reserve(std::max(payload.size(), kPayloadRoom));
        m.payload.assign(payload.begin(), payload.end());
        m.time = time;
        m.route = route;
        m.ip_id = ip_id;
        if (parsed) m.parsed = *parsed;
        if (alc_.size() >= kAlcBatch) flute_.push_batch(alc_);
    }
    // A payload buffer the FLUTE actor handed back (its memory stays with this thread rather
    // than being allocated here and freed there for every packet), or a new one.
    std::vector<std::uint8_t> payload_buffer() {
        if constexpr (requires { flute_.take_spare_payloads(spare_); }) {
            if (spare_.empty()) flute_.take_spare_payloads(spare_);
        }
        if (spare_.empty()) return {};
        std::vector<std::uint8_t> b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }

    // Packets go to the FLUTE actor in batches: one wake-up of the actor per batch rather than
    // per packet. A paced replay hands out one packet at a time, so while it waits for the next
    // packet, packets and counts are handed on at most every kIdleWait (and at the end of a pass).
    static constexpr std::size_t kAlcBatch = 32;
    static constexpr std::size_t kPayloadRoom = 1500;
    static constexpr std::chrono::milliseconds kIdleWait{5};
    static constexpr std::chrono::milliseconds kCountsIdleWait{100};

    std::chrono::steady_clock::time_point last_flush_{};
    std::chrono::steady_clock::time_point last_counts_flush_{};

    typename Bitrate::Batcher counts_;
    typename Flute::PacketBatch alc_;
    std::vector<std::vector<std::uint8_t>> spare_;
    Flute flute_;
    Carousels carousels_;
};

template <class Bitrate, class Flute, class Carousels>
PacketReceiver PacketReceiver::create(const Config& config, const Bitrate& bitrate, const Flute& flute,
                                      const Carousels& carousels) {
    return create(config, std::make_shared<HandleSink<Bitrate, Flute, Carousels>>(bitrate, flute, carousels));
}

}  // namespace skerrow::receiver
