#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <shared_mutex>
#include <thread>

#include "common/src/log.hpp"
#include "src/receiver/packetreceiver.hpp"
#include "src/tests/receiver_fixtures.hpp"

namespace skerrow::receiver {
namespace {

using namespace testing;
using namespace std::chrono;
using common::IoErrorKind;

struct Step {
    Step() = default;
    Step(Bytes f, LinkLayer l = LinkLayer::Ethernet) : frame(std::move(f)), link(l) {}
    static Step err(IoErrorKind k) {
        Step s;
        s.error = k;
        return s;
    }
    Bytes frame;
    LinkLayer link = LinkLayer::Ethernet;
    std::optional<IoErrorKind> error;  // instead of a frame
};

class ScriptedSource final : public PacketGenerator {
public:
    ScriptedSource(std::deque<Step> steps, FakeClock& clock) : steps_(std::move(steps)), clock_(clock) {
        stats_.status = PackerReaderStatus::Running;
    }
    common::Result<Packet> next_packet() override {
        if (observe) seen.push_back(observe->info.position);
        clock_.advance(step);
        if (steps_.empty()) return common::IoError(IoErrorKind::UnexpectedEof, "End of file reached");
        current_ = std::move(steps_.front());
        steps_.pop_front();
        stats_.position = stats_.position.value_or(0) + 1;
        if (current_.error) return common::IoError(*current_.error, "scripted");
        stats_.last_packet_time = clock_.now();
        return Packet{current_.frame, clock_.now(), current_.link};
    }
    common::Result<void> reset() override {
        ++resets;
        if (fail_reset) return common::IoError::other("cannot reopen");
        return {};
    }
    const PacketReaderInfo& get_stat() const override { return stats_; }
    int resets = 0;
    bool fail_reset = false;
    milliseconds step{400};  // capture time between packets
    const PacketReceiverShared* observe = nullptr;  // records the published position per call
    std::vector<std::optional<std::uint64_t>> seen;

private:
    std::deque<Step> steps_;
    Step current_;
    FakeClock& clock_;
    PacketReaderInfo stats_;
};

struct RecordingSink final : PacketSink {
    struct Alc {
        ::flute::UDPEndpoint ep;
        Bytes payload;
    };
    void push_naci(SystemTime, const EndpointAddress& e, const flute::Naci& n, std::uint64_t len, common::u128 toi) override {
        naci.push_back({e, n});
        naci_len.push_back(len);
        naci_toi.push_back(toi);
    }
    void push_alc(const ::flute::UDPEndpoint& e, std::span<const std::uint8_t> payload, SystemTime) override {
        alc.push_back({e, Bytes(payload.begin(), payload.end())});
    }
    void push_session_alc(const ::flute::UDPEndpoint& e, const ::flute::AlcPkt& pkt, SystemTime t,
                          std::uint32_t route, std::uint16_t ip_id) override {
        routes.push_back(route);
        ip_ids.push_back(ip_id);
        push_alc(e, pkt.data, t);
    }
    void push_bitrate(const EndpointAddress& e, std::size_t len, SystemTime) override { bitrate.push_back({e, len}); }
    void input_restarted() override { ++restarts; }
    void input_ended() override { ++ends; }
    std::vector<std::uint32_t> routes;
    std::vector<std::uint16_t> ip_ids;
    int restarts = 0;
    int ends = 0;
    std::vector<std::pair<EndpointAddress, flute::Naci>> naci;
    std::vector<std::uint64_t> naci_len;
    std::vector<common::u128> naci_toi;
    std::vector<Alc> alc;
    std::vector<std::pair<EndpointAddress, std::size_t>> bitrate;
};

Bytes alc_frame(std::array<std::uint8_t, 4> src, std::array<std::uint8_t, 4> dst, std::uint16_t port, std::uint64_t tsi) {
    return ethernet(ipv4_udp(src, dst, port, alc_packet(tsi)));
}

struct Harness {
    FakeClock clock;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<PacketReceiverShared> shared = std::make_shared<PacketReceiverShared>();
    ScriptedSource* source = nullptr;
    std::optional<PacketReceiverActor> actor;

    explicit Harness(std::deque<Step> steps) {
        auto s = std::make_unique<ScriptedSource>(std::move(steps), clock);
        source = s.get();
        actor.emplace(std::move(s), sink, shared, clock);
    }
};

EndpointAddress ep(std::optional<std::string> src, std::string dst, std::uint16_t port, std::uint64_t tsi) {
    return EndpointAddress{std::move(src), std::move(dst), port, tsi};
}

TEST(ReceiverThread, RoutesAnnouncementChannelAndSessions) {
    const std::array<std::uint8_t, 4> src{10, 1, 2, 3};
    const std::array<std::uint8_t, 4> ac{224, 0, 23, 14};
    const Bytes naci_frame = ethernet(ipv4_udp(src, ac, 3937, with_naci(alc_packet(1), 1, 2, 3, 4, "Provider")));
    Harness h({{naci_frame},
               {alc_frame(src, ac, 3937, 1)},  // NACI session without the extension: no record
               {alc_frame(src, ac, 3937, 0)},
               {alc_frame(src, ac, 3937, 2)},
               {alc_frame(src, {239, 1, 1, 1}, 3937, 1)},
               {alc_frame({0, 0, 0, 0}, ac, 3937, 0)},
               {alc_frame(src, ac, 4000, 1)},
               // Sessions seen before, from other senders: a sender of the announcement
               // channel is its own session, elsewhere the sender does not count.
               {alc_frame({10, 9, 9, 9}, ac, 3937, 0)},
               {alc_frame({10, 9, 9, 9}, {239, 1, 1, 1}, 3937, 1)}});
    h.actor->run();
    auto& s = *h.sink;
    ASSERT_EQ(s.naci.size(), 1u);
    EXPECT_EQ(s.naci[0].first, ep("10.1.2.3", "224.0.23.14", 3937, 1));
    EXPECT_EQ(s.naci[0].second.nip_service_id, 4);
    EXPECT_EQ(s.naci[0].second.nip_stream_provider_name, "Provider");
    // The carousel record of the NACI pseudo-file gets the ALC packet's length and TOI.
    EXPECT_EQ(s.naci_len[0], with_naci(alc_packet(1), 1, 2, 3, 4, "Provider").size());
    EXPECT_EQ(s.naci_toi[0], common::u128(1));
    ASSERT_EQ(s.alc.size(), 7u);  // the NACI session never reaches the FLUTE actor
    EXPECT_EQ(s.alc[0].ep, ::flute::UDPEndpoint("10.1.2.3", "224.0.23.14", 3937));  // TSI 0 keeps its source
    EXPECT_EQ(s.alc[1].ep, ::flute::UDPEndpoint(std::nullopt, "224.0.23.14", 3937));
    EXPECT_EQ(s.alc[2].ep, ::flute::UDPEndpoint(std::nullopt, "239.1.1.1", 3937));
    EXPECT_EQ(s.alc[3].ep, ::flute::UDPEndpoint(std::nullopt, "224.0.23.14", 3937));  // source 0.0.0.0
    EXPECT_EQ(s.alc[4].ep, ::flute::UDPEndpoint(std::nullopt, "224.0.23.14", 4000));
    EXPECT_EQ(s.alc[5].ep, ::flute::UDPEndpoint("10.9.9.9", "224.0.23.14", 3937));
    EXPECT_EQ(s.alc[6].ep, ::flute::UDPEndpoint(std::nullopt, "239.1.1.1", 3937));
    EXPECT_EQ(s.alc[0].payload, alc_packet(0));
    ASSERT_EQ(s.bitrate.size(), 9u);  // every routed frame, both NACI ones included
    EXPECT_EQ(s.bitrate[0].first, ep("10.1.2.3", "224.0.23.14", 3937, 1));
    EXPECT_EQ(s.bitrate[0].second, naci_frame.size());  // whole frame
    EXPECT_EQ(s.bitrate[1].first, ep("10.1.2.3", "224.0.23.14", 3937, 1));
    EXPECT_EQ(s.bitrate[3].first, ep(std::nullopt, "224.0.23.14", 3937, 2));
    EXPECT_EQ(s.bitrate[7].first, ep("10.9.9.9", "224.0.23.14", 3937, 0));
    EXPECT_EQ(s.bitrate[8].first, ep(std::nullopt, "239.1.1.1", 3937, 1));
}

// The IPv4 identification of each datagram goes on with its ALC packet (it tells the network's
// copies of a datagram from packets sent again).
TEST(ReceiverThread, PacketsKeepTheirDatagramsIdentification) {
    const std::array<std::uint8_t, 4> src{10, 1, 2, 3}, dst{239, 1, 1, 1};
    std::deque<Step> steps;
    for (const std::uint16_t id : {0, 1, 0xABCD, 0xFFFF}) steps.push_back({ethernet(ipv4_udp(src, dst, 5000, alc_packet(7), 17, id))});
    Harness h(std::move(steps));
    h.actor->run();
    EXPECT_EQ(h.sink->ip_ids, (std::vector<std::uint16_t>{0, 1, 0xABCD, 0xFFFF}));
}

// Thousands of sessions: each packet is filed under its own session while the table grows, and
// the numbering starts over once 4096 sessions are held.
TEST(ReceiverThread, ManySessionsAreEachFoundAgain) {
    const std::array<std::uint8_t, 4> src{10, 1, 2, 3};
    std::deque<Step> steps;
    std::vector<std::uint64_t> tsis;
    for (std::uint64_t tsi = 0; tsi < 4200; ++tsi) tsis.push_back(tsi);
    for (std::uint64_t tsi = 4100; tsi < 4200; ++tsi) tsis.push_back(tsi);
    tsis.push_back(7);
    for (std::uint64_t tsi : tsis) steps.push_back({alc_frame(src, {239, 2, 0, 1}, 5000, tsi)});
    Harness h(std::move(steps));
    h.source->step = milliseconds(1);
    h.actor->run();
    const auto& s = *h.sink;
    ASSERT_EQ(s.bitrate.size(), tsis.size());
    ASSERT_EQ(s.routes.size(), tsis.size());
    for (std::size_t i = 0; i < tsis.size(); ++i) {
        ASSERT_EQ(s.bitrate[i].first, ep(std::nullopt, "239.2.0.1", 5000, tsis[i])) << i;
    }
    EXPECT_EQ(s.routes[0], 1u);
    EXPECT_EQ(s.routes[4095], 4096u);
    EXPECT_EQ(s.routes[4096], 1u);  // the 4097th session starts the table over
    EXPECT_EQ(s.routes[4199], 104u);
    EXPECT_EQ(s.routes[4200], 5u);  // TSI 4100 again
    EXPECT_EQ(s.routes[4299], 104u);
    EXPECT_EQ(s.routes[4300], 105u);  // TSI 7 was forgotten with the old table
}

TEST(ReceiverThread, DropsWhatIsNotAlcOverUdpOverIpv4) {
    common::log::Capture cap;
    Harness h({{Bytes(13, 0)},
               {ethernet(ipv4_udp({1, 1, 1, 1}, {239, 0, 0, 1}, 5000, alc_packet(5)), 0x86dd)},
               {[] {
                    Bytes ip = ipv4_udp({1, 1, 1, 1}, {239, 0, 0, 1}, 5000, {});
                    ip.resize(24);  // no room for the UDP header
                    return ethernet(ip);
                }()},
               {ethernet(ipv4_udp({1, 1, 1, 1}, {239, 0, 0, 1}, 5000, Bytes(30, 0xff)))}});
    h.actor->run();
    EXPECT_TRUE(h.sink->alc.empty());
    EXPECT_TRUE(h.sink->bitrate.empty());
    EXPECT_TRUE(cap.contains(common::log::Level::Debug, "Not an IPv4 Packet"));
    EXPECT_TRUE(cap.contains(common::log::Level::Debug, " not a UDP packet"));
    EXPECT_TRUE(cap.contains(common::log::Level::Debug, " not a ALC packet"));
}

// The "not ALC" lines of `records` per port: how many, the packets they count and the last total.
struct NotAlcLines {
    int lines = 0;
    std::uint64_t counted = 0;
    std::uint64_t last_total = 0;
};
std::map<std::uint16_t, NotAlcLines> not_alc_lines(const std::vector<common::log::Record>& records) {
    static const std::regex line(R"(^(\d+) UDP packet\(s\) to [0-9.]+:(\d+) are not ALC packets \(.*\), (\d+) in all$)");
    std::map<std::uint16_t, NotAlcLines> out;
    for (const auto& r : records) {
        std::smatch m;
        if (r.level != common::log::Level::Warn || !std::regex_match(r.message, m, line)) continue;
        NotAlcLines& l = out[std::uint16_t(std::stoul(m[2]))];
        ++l.lines;
        l.counted += std::stoull(m[1]);
        l.last_total = std::stoull(m[3]);
    }
    return out;
}

TEST(ReceiverThread, NonAlcTrafficOnARoutedPortIsCountedNotLoggedPerPacket) {
    // 3000 datagrams that are not ALC on two ports over 90 s of capture, between real ALC packets:
    // a line per endpoint about once a second of capture, no library error line per packet, and
    // the lines, the last one said at the input's end, count every one.
    std::deque<Step> steps;
    for (int i = 0; i < 3000; ++i) {
        const std::uint16_t port = i % 2 ? 5000 : 5002;
        steps.push_back({ethernet(ipv4_udp({1, 1, 1, 1}, {239, 0, 0, 1}, port, Bytes(30, 0xff)))});
        if (i % 100 == 0) steps.push_back({alc_frame({1, 1, 1, 1}, {239, 0, 0, 1}, 5000, 3)});
    }
    common::log::Capture cap;
    Harness h(std::move(steps));
    h.source->step = milliseconds(30);
    h.actor->run();
    int library_errors = 0;
    for (const auto& r : cap.records()) {
        if (r.target == "flute::tools::error") ++library_errors;
    }
    const auto lines = not_alc_lines(cap.records());
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& [port, l] : lines) {
        SCOPED_TRACE(port);
        EXPECT_GE(l.lines, 90);  // 90.9 s of capture
        EXPECT_LE(l.lines, 93);
        EXPECT_EQ(l.counted, 1500u);
        EXPECT_EQ(l.last_total, 1500u);
    }
    EXPECT_EQ(library_errors, 0);
    EXPECT_TRUE(cap.contains(common::log::Level::Warn, "1 UDP packet(s) to 239.0.0.1:5002 are not ALC packets"));
    EXPECT_EQ(h.sink->alc.size(), 30u);
    std::shared_lock lock(h.shared->mu);
    EXPECT_EQ(h.shared->info.alc_parse_errors, 3000u);
}

// A count held back is said once its next line is due, on whatever frame comes then (here ALC
// packets of a sound session), and what is held when the input ends is said then. The same for
// the lines of malformed EXT_NACI on the announcement channel.
TEST(ReceiverThread, HeldCountsAreSaidWhenDueAndWhenTheInputEnds) {
    const std::array<std::uint8_t, 4> src{10, 1, 2, 3};
    const Bytes not_alc = ethernet(ipv4_udp(src, {239, 0, 0, 1}, 5000, Bytes(30, 0xff)));
    Bytes naci = with_naci(alc_packet(1), 1, 2, 3, 4, "P");
    naci[::flute::parse_lct_header(naci)->header_ext_offset + 11] = 200;  // a name longer than the extension
    const Bytes bad_naci = ethernet(ipv4_udp(src, {224, 0, 23, 14}, 3937, naci));
    const Bytes sound = alc_frame(src, {239, 0, 0, 2}, 5000, 3);
    {
        common::log::Capture cap;
        Harness h({});
        const SystemTime start = h.clock.now();
        const auto route = [&](const Bytes& frame, int ms) {
            h.actor->route(Packet{frame, start + milliseconds(ms), LinkLayer::Ethernet});
        };
        const auto said = [&] {
            std::vector<std::string> out;
            for (const auto& r : cap.records()) {
                if (r.level >= common::log::Level::Warn) out.push_back(r.message);
            }
            return out;
        };
        for (int ms = 0; ms <= 400; ms += 100) {
            route(not_alc, ms);
            route(bad_naci, ms);
        }
        for (int ms = 500; ms < 1000; ms += 100) route(sound, ms);
        const std::string first_not_alc = "1 UDP packet(s) to 239.0.0.1:5000 are not ALC packets";
        ASSERT_EQ(said().size(), 2u) << "not due yet";
        route(sound, 1000);
        const auto lines = said();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0].rfind(first_not_alc, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "Wrong EXT_NACI size");
        EXPECT_EQ(lines[2].rfind("4 UDP packet(s) to 239.0.0.1:5000 are not ALC packets", 0), 0u) << lines[2];
        EXPECT_NE(lines[2].find(", 5 in all"), std::string::npos) << lines[2];
        EXPECT_EQ(lines[3], "Wrong EXT_NACI size (3 more like it not logged)");
    }
    {
        // Read to its end within the first second.
        common::log::Capture cap;
        Harness h({{not_alc}, {bad_naci}, {not_alc}, {bad_naci}, {not_alc}, {bad_naci}});
        h.source->step = milliseconds(50);
        h.actor->run();
        const auto lines = not_alc_lines(cap.records());
        ASSERT_EQ(lines.count(5000), 1u);
        EXPECT_EQ(lines.at(5000).lines, 2);
        EXPECT_EQ(lines.at(5000).counted, 3u);
        EXPECT_EQ(lines.at(5000).last_total, 3u);
        EXPECT_TRUE(cap.contains(common::log::Level::Error, "Wrong EXT_NACI size (1 more like it not logged)"));
    }
}

TEST(ReceiverThread, FlowControlByErrorKinds) {
    const Bytes f = alc_frame({1, 1, 1, 1}, {239, 0, 0, 1}, 5000, 7);
    Harness h({Step::err(IoErrorKind::TimedOut),
               {f},
               Step::err(IoErrorKind::ConnectionReset),
               {f},
               Step::err(IoErrorKind::UnexpectedEof),
               {f}});
    h.actor->run();
    EXPECT_EQ(h.source->resets, 1);
    EXPECT_EQ(h.sink->restarts, 1);  // the FLUTE side hears that the input starts over
    EXPECT_EQ(h.sink->ends, 1);      // and that it has ended
    EXPECT_EQ(h.sink->alc.size(), 2u);  // the frame after the end of input is never read
    // The end of input publishes the final statistics.
    EXPECT_EQ(h.shared->info.position, 5u);
}

TEST(ReceiverThread, FirstPacketTimeIsThatOfTheInputsFirstFrame) {
    // Any frame begins the input, one that is not even IPv4 too; a rewind does not begin it again,
    // and the time stays published however the loop ends. Each call advances the capture by a step.
    const Bytes f = alc_frame({1, 1, 1, 1}, {239, 0, 0, 1}, 5000, 7);
    struct Case {
        const char* name;
        std::deque<Step> steps;
        std::optional<int> first_call;  // the call that gave the first frame, counted from 1
    };
    const std::vector<Case> cases = {
        {"nothing read", {Step::err(IoErrorKind::TimedOut), Step::err(IoErrorKind::UnexpectedEof)}, std::nullopt},
        {"after a pause, across a rewind",
         {Step::err(IoErrorKind::TimedOut), {Bytes(20, 0)}, {f}, Step::err(IoErrorKind::ConnectionReset), {f},
          Step::err(IoErrorKind::UnexpectedEof)},
         2},
        {"ended by a failure", {{f}, {f}, Step::err(IoErrorKind::InvalidData)}, 1},
    };
    for (const auto& c : cases) {
        Harness h(c.steps);
        const SystemTime start = h.clock.now();
        h.actor->run();
        std::shared_lock lock(h.shared->mu);
        const auto want = c.first_call ? std::optional(start + *c.first_call * h.source->step) : std::nullopt;
        EXPECT_EQ(h.shared->info.first_packet_time, want) << c.name;
    }
}

TEST(ReceiverThread, FailuresEndTheLoopWithStatusError) {
    common::log::Capture cap;
    {
        Harness h({Step::err(IoErrorKind::InvalidData), {alc_frame({1, 1, 1, 1}, {239, 0, 0, 1}, 1, 7)}});
        h.actor->run();
        EXPECT_TRUE(h.sink->alc.empty());
        EXPECT_TRUE(cap.contains(common::log::Level::Error, "Failed to read packet: scripted"));
        EXPECT_EQ(h.shared->info.status, PackerReaderStatus::Error);
        EXPECT_EQ(h.shared->info.error, "Failed to read packet: scripted");
        EXPECT_EQ(h.sink->ends, 0);  // a failed input has not been played to its end
    }
    {
        Harness h({Step::err(IoErrorKind::ConnectionReset), {alc_frame({1, 1, 1, 1}, {239, 0, 0, 1}, 1, 7)}});
        h.source->fail_reset = true;
        h.actor->run();
        EXPECT_TRUE(h.sink->alc.empty());
        EXPECT_TRUE(cap.contains(common::log::Level::Error, "Failed to reset capture: cannot reopen"));
        EXPECT_EQ(h.shared->info.status, PackerReaderStatus::Error);
        EXPECT_EQ(h.shared->info.error, "Failed to reset capture: cannot reopen");
    }
}

TEST(ReceiverThread, StatisticsPublishedAtMostOnceASecond) {
    // The scripted source moves the clock 400 ms per call, so a copy is due before every third
    // call: 1.2 s after the last one (0.8 s is not enough, and exactly 1 s would not be either).
    std::deque<Step> steps;
    for (int i = 0; i < 7; ++i) steps.push_back(Step::err(IoErrorKind::TimedOut));
    Harness h(std::move(steps));
    h.source->observe = h.shared.get();
    h.actor->run();
    using P = std::optional<std::uint64_t>;
    EXPECT_EQ(h.source->seen, (std::vector<P>{std::nullopt, std::nullopt, std::nullopt, 3u, 3u, 3u, 6u, 6u}));
    EXPECT_EQ(h.shared->info.position, 7u);  // the end of input's final copy
}

TEST(ReceiverThread, StopEndsTheLoopBeforeTheNextPacket) {
    Harness h(std::deque<Step>{Step(alc_frame({1, 1, 1, 1}, {239, 0, 0, 1}, 5000, 7))});
    h.shared->stop = true;
    h.actor->run();
    EXPECT_TRUE(h.sink->alc.empty());
}

TEST(ReceiverThread, LiveCaptureIsRefused) {
    common::log::Capture cap;
    auto r = PacketReceiver::create(Config{Device{"eth0"}, false}, std::make_shared<RecordingSink>());
    for (int i = 0; i < 500 && !r.finished(); ++i) std::this_thread::sleep_for(milliseconds(2));
    ASSERT_TRUE(r.finished());
    EXPECT_EQ(r.get_stats().status, PackerReaderStatus::Error);
    EXPECT_EQ(r.get_stats().error, "Live capture is not enabled");
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "Failed to create PacketReceiverActor: Live capture is not enabled"));
}

TEST(ReceiverThread, ReplaysACaptureOnItsThread) {
    std::vector<PcapRecord> recs;
    for (std::uint32_t i = 0; i < 5; ++i) recs.emplace_back(100, i, alc_frame({1, 1, 1, 1}, {239, 0, 0, 1}, 5000, 7));
    const Bytes file = pcap_file(recs);
    TempFile tf("thread.pcap", file);
    auto sink = std::make_shared<RecordingSink>();
    auto r = PacketReceiver::create(Config{PCAPFile{tf.path()}, false}, sink);
    for (int i = 0; i < 2000 && !r.finished(); ++i) std::this_thread::sleep_for(milliseconds(2));
    ASSERT_TRUE(r.finished());
    EXPECT_EQ(sink->alc.size(), 5u);
    const auto st = r.get_stats();
    EXPECT_EQ(st.position, file.size());
    EXPECT_EQ(st.filesize, file.size());
    EXPECT_EQ(st.status, PackerReaderStatus::Stopped);  // read to its end without loop
    r.stop();  // harmless once ended
}

}  // namespace
}  // namespace skerrow::receiver
