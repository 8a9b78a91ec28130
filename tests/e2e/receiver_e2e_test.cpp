// Captures replayed through the pcap reader and the whole program.
// Traffic that is not FLUTE on the ports of a capture: the receiver statistics count every
// datagram and give the time the input began, the log says so in a line per endpoint (not one per datagram), the FLUTE session
// sharing one of those ports is still received, and removing the context adds no problem line.
// A capture that falls silent in its middle: the statistics and the bitrate's stream time follow
// the replay through the silence, and the bitrate series then reads zero across it.
// The bundled sample as a TS file at its constant rate measures as the capture does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <unistd.h>

#include "common/src/log.hpp"
#include "common/src/timefmt.hpp"
#include "flute/src/common/alc.hpp"
#include "src/core/contextinfo.hpp"
#include "src/core/webapp.hpp"
#include "src/receiver/ipv4header.hpp"
#include "src/receiver/pcapfilepacketgenerator.hpp"
#include "src/receiver/pcapreader.hpp"
#include "src/tests/http_testclient.hpp"
#include "tools/capgen/capgen.hpp"

namespace skerrow {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = boost::json;

constexpr std::size_t kOnSessionPort = 2000;  // to the FLUTE session's own group and port
constexpr std::size_t kElsewhere = 1000;      // to a port no session uses

// One FLUTE session sending a small file, and datagrams that are not ALC packets (LCT version
// bits 3) spread over its first second and a half.
capgen::Capture capture_with_foreign_traffic() {
    capgen::CaptureSpec spec;
    spec.duration = 2s;
    spec.close_sessions = false;  // a closed session drops its carousel before the routes are asked
    capgen::SessionSpec s;
    s.name = "files";
    s.group = "239.20.0.1";
    s.port = 5000;
    s.tsi = 7;
    capgen::FileSpec f;
    f.location = "http://host/hello.txt";
    f.content_type = "text/plain";
    f.content = capgen::filler(3000, "hello");
    f.repeat = 500ms;
    s.files.push_back(f);
    spec.sessions.push_back(s);
    auto capture = capgen::generate(spec);
    EXPECT_TRUE(capture.ok());
    if (!capture.ok()) return {};

    const auto start = capture->datagrams.front().time;
    for (std::size_t i = 0; i < kOnSessionPort + kElsewhere; ++i) {
        capgen::Datagram d;
        d.time = start + std::chrono::microseconds(i * 500);
        d.source = "10.0.0.9";
        d.source_port = 40000;
        const bool on_session = i % 3 != 2;
        d.group = on_session ? s.group : "239.20.0.2";
        d.port = on_session ? s.port : 6000;
        d.payload.assign(40, 0xff);
        capture->datagrams.push_back(std::move(d));
    }
    std::stable_sort(capture->datagrams.begin(), capture->datagrams.end(),
                     [](const capgen::Datagram& a, const capgen::Datagram& b) { return a.time < b.time; });
    return std::move(capture).value();
}

TEST(ReceiverE2E, DatagramsThatAreNotAlcAreCountedAndLoggedOncePerEndpoint) {
    const capgen::Capture capture = capture_with_foreign_traffic();
    ASSERT_FALSE(capture.datagrams.empty());
    const fs::path file = fs::temp_directory_path() / ("receiver_e2e." + std::to_string(::getpid()) + ".pcap");
    ASSERT_TRUE(capgen::write_file(file, capgen::pcap_bytes(capture)).ok());

    common::log::Capture log;
    core::State state;
    testing::TestServer server(core::make_application(state));
    const core::ContextID ctx = state.start_cxt(server.ioc().get_executor(), "foreign",
                                                core::Config{core::PCAPFile{file}, false},
                                                *core::make_params(100, 50, 120).params);
    // The same capture looped, removed later in the middle of a pass.
    const core::ContextID looped = state.start_cxt(server.ioc().get_executor(), "looped",
                                                   core::Config{core::PCAPFile{file}, true},
                                                   *core::make_params(100, 50, 120).params);
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (!state.ctx(ctx)->packet_receiver.finished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(state.ctx(ctx)->packet_receiver.finished());
    std::this_thread::sleep_for(1s);  // the FLUTE side drains its queue

    const std::string id = "{\"ctx\":" + std::to_string(ctx) + "}";
    auto stats = testing::post_json(server.port(), "/api/receiver/get_stats", id);
    ASSERT_EQ(stats.status, 200u) << stats.body;
    const json::value st = json::parse(stats.body);
    EXPECT_EQ(st.at("alc_parse_errors").to_number<std::uint64_t>(), kOnSessionPort + kElsewhere) << stats.body;
    // The input began at the capture's first datagram, whatever it carries.
    EXPECT_EQ(st.at("first_packet_time"), json::value(common::format_rfc3339(capture.datagrams.front().time))) << stats.body;
    EXPECT_EQ(st.at("status"), json::value("Stopped"));

    // The session sharing its port with that traffic is received all the same.
    const std::string query = "{\"ctx\":" + std::to_string(ctx) + ",\"content_locations\":[\"http://host/hello.txt\"]}";
    auto found = testing::post_json(server.port(), "/api/carousels/search_files", query);
    ASSERT_EQ(found.status, 200u) << found.body;
    const json::value hits = json::parse(found.body);
    ASSERT_EQ(hits.as_array().size(), 1u) << found.body;
    const std::string endpoint = json::serialize(hits.as_array()[0].at("endpoint"));
    auto carousel = testing::post_json(server.port(), "/api/carousels/get_carousel",
                                       "{\"ctx\":" + std::to_string(ctx) + ",\"endpoint\":" + endpoint + "}");
    ASSERT_EQ(carousel.status, 200u);
    EXPECT_EQ(json::parse(carousel.body).at("files").at("http://host/hello.txt").at("status").as_string(),
              "TransferSuccess");

    // The contexts removed through the API, the looped one while its packets flow (in its second
    // pass or later): its actors stopping is no problem to report, nor is its replay looping.
    const std::string looped_id = "{\"ctx\":" + std::to_string(looped) + "}";
    auto looped_stats = testing::post_json(server.port(), "/api/receiver/get_stats", looped_id);
    ASSERT_EQ(looped_stats.status, 200u) << looped_stats.body;
    EXPECT_GE(json::parse(looped_stats.body).at("loop_count").to_number<std::uint64_t>(), 1u) << looped_stats.body;
    for (const std::string& which : {looped_id, id}) {
        auto removed = testing::post_json(server.port(), "/api/core/remove_ctx", which);
        ASSERT_EQ(removed.status, 200u) << removed.body;
    }
    state.stop_all();  // waits for the contexts' threads
    fs::remove(file);

    // The first datagram of each endpoint is said, the rest counted and said about once a second
    // of capture (the traffic lasts 1.5 s a pass), and at the end of each input; the FLUTE
    // library's per-packet error line is not written.
    std::size_t said = 0, counts = 0, problems = 0;
    for (const auto& r : log.records()) {
        EXPECT_NE(r.target, "flute::tools::error") << r.message;
        if (r.message.find("are not ALC packets") != std::string::npos) {
            ++said;
            if (r.message.rfind("1 UDP", 0) != 0) ++counts;
        }
        if (r.level >= common::log::Level::Warn) ++problems;
    }
    EXPECT_GE(said, 8u);  // two endpoints, two contexts: the first, at 1 s, at the end, at least
    EXPECT_GE(counts, 4u) << "the counts held back are said";
    EXPECT_EQ(problems, said) << "no other problem line";
    EXPECT_TRUE(log.contains(common::log::Level::Warn, "1 UDP packet(s) to 239.20.0.1:5000 are not ALC packets"));
    EXPECT_TRUE(log.contains(common::log::Level::Warn, "1 UDP packet(s) to 239.20.0.2:6000 are not ALC packets"));
}

// Every session of a capture silent for 3 s after its first 1.5 s, replayed without loop.
TEST(ReceiverE2E, SilenceIsReplayedWhenItComes) {
    using std::chrono::system_clock;
    constexpr auto kSilence = 3s;
    constexpr auto kWindow = 200ms;
    constexpr auto kStep = 100ms;
    capgen::CaptureSpec spec;
    spec.duration = 3s;
    spec.close_sessions = false;
    capgen::SessionSpec s;
    s.name = "steady";
    s.group = "239.20.0.3";
    s.port = 5000;
    s.tsi = 3;
    s.bitrate = 300'000;
    capgen::FileSpec f;
    f.location = "http://host/steady.bin";
    f.content_type = "application/octet-stream";
    f.content = capgen::filler(100'000, "steady");
    f.repeat = 10ms;
    s.files.push_back(f);
    spec.sessions.push_back(s);
    auto capture = capgen::generate(spec);
    ASSERT_TRUE(capture.ok());
    const system_clock::time_point first = capture->datagrams.front().time;
    const system_clock::time_point cut = first + 1500ms;
    std::optional<system_clock::time_point> last_before, first_after;
    for (auto& d : capture->datagrams) {
        if (d.time < cut) {
            last_before = std::max(last_before.value_or(d.time), d.time);
        } else {
            d.time += kSilence;
            first_after = std::min(first_after.value_or(d.time), d.time);
        }
    }
    ASSERT_TRUE(last_before && first_after);
    ASSERT_GE(*first_after - *last_before, kSilence);
    const fs::path file = fs::temp_directory_path() / ("receiver_e2e_silence." + std::to_string(::getpid()) + ".pcap");
    ASSERT_TRUE(capgen::write_file(file, capgen::pcap_bytes(*capture)).ok());

    core::State state;
    testing::TestServer server(core::make_application(state));
    // The first record goes out after this: the replay clock (wall clock less the offset the
    // first record set) is never later than replay_clock().
    const system_clock::time_point started = system_clock::now();
    const core::ContextID ctx = state.start_cxt(server.ioc().get_executor(), "silence",
                                                core::Config{core::PCAPFile{file}, false},
                                                *core::make_params(200, 100, 120).params);
    const auto replay_clock = [&] { return first + (system_clock::now() - started); };
    const auto time_of = [](std::string_view text) {
        const auto t = common::parse_rfc3339(text);
        EXPECT_TRUE(t.has_value()) << text;
        return t ? t->to_system() : system_clock::time_point{};
    };
    const std::string id = "{\"ctx\":" + std::to_string(ctx) + "}";
    const std::string offset_route = "/api/bitrate/gettimeoffset?ctx=" + std::to_string(ctx);

    // How far the reader's last packet time and the bitrate's stream time ran ahead of the replay.
    std::optional<system_clock::duration> packet_ahead, stream_ahead;
    const auto note = [](std::optional<system_clock::duration>& most, system_clock::duration ahead) {
        most = std::max(most.value_or(ahead), ahead);
    };
    system_clock::time_point stream_time{};
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (!state.ctx(ctx)->packet_receiver.finished() && std::chrono::steady_clock::now() < deadline) {
        const auto stats = testing::post_json(server.port(), "/api/receiver/get_stats", id);
        const auto offset = testing::get(server.port(), offset_route);
        const auto clock = replay_clock();
        ASSERT_EQ(stats.status, 200u) << stats.body;
        const json::value st = json::parse(stats.body);
        const json::value& last = st.at("last_packet_time");
        if (last.is_string()) note(packet_ahead, time_of(last.as_string()) - clock);
        if (offset.status == 200) {
            stream_time = time_of(json::parse(offset.body).as_string());
            note(stream_ahead, stream_time - clock);
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(state.ctx(ctx)->packet_receiver.finished());
    // A record goes out when it is due, less a wait too short to sleep; the stream time ends a
    // step after the newest packet counted. The rest is room for a loaded machine.
    const auto allowed = receiver::PCAPFilePacketGenerator::kMaxSleepSlice + 250ms;
    ASSERT_TRUE(packet_ahead && stream_ahead);
    EXPECT_LE(*packet_ahead, allowed) << "the reader's last packet time ran ahead of the replay";
    EXPECT_LE(*stream_ahead, allowed + kStep) << "the bitrate's stream time ran ahead of the replay";

    // Once the last counts are in, the series holds a point per step, zero wherever a whole
    // window lies in the silence, and traffic again after it.
    const auto newest = capture->datagrams.back().time;
    while (stream_time <= newest && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        const auto offset = testing::get(server.port(), offset_route);
        if (offset.status == 200) stream_time = time_of(json::parse(offset.body).as_string());
    }
    const auto data = testing::get(server.port(), "/api/bitrate/data?ctx=" + std::to_string(ctx) +
                                                      "&start_time=" + common::format_rfc3339(first - 1s));
    ASSERT_EQ(data.status, 200u) << data.body;
    const json::value answer = json::parse(data.body);
    const json::array& series = answer.at("data").as_array();
    const auto all = std::find_if(series.begin(), series.end(),
                                  [](const json::value& d) { return d.at("human_category").as_string() == "All"; });
    ASSERT_NE(all, series.end()) << data.body;
    const json::array& xs = all->at("x").as_array();
    const json::array& ys = all->at("y").as_array();
    ASSERT_EQ(xs.size(), ys.size());
    std::size_t zeros = 0, after = 0;
    std::optional<system_clock::time_point> previous;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const auto x = time_of(xs[i].as_string());
        const auto y = ys[i].to_number<std::uint64_t>();
        if (previous) {
            EXPECT_EQ(x - *previous, kStep) << "at " << xs[i];
        }
        previous = x;
        if (x >= *last_before + kWindow && x <= *first_after - kWindow) {
            EXPECT_EQ(y, 0u) << "at " << xs[i];
            ++zeros;
        }
        if (x > *first_after && y > 0) ++after;
    }
    EXPECT_GE(zeros, static_cast<std::size_t>((kSilence - 2 * kWindow) / kStep)) << data.body;
    EXPECT_GT(after, 0u) << data.body;

    state.stop_all();
    fs::remove(file);
}

// A session of a stream as the tests below name it: group, port and TSI.
std::string session_key(std::string_view group, std::uint64_t port, std::uint64_t tsi) {
    return std::string(group) + ":" + std::to_string(port) + " TSI " + std::to_string(tsi);
}

// Per session of a classic pcap of Ethernet frames: the share of its frames' bytes that is the
// IPv4 datagram (what a TS input counts: it has no link header), and its largest datagram.
struct SessionBytes {
    std::uint64_t frames = 0, datagrams = 0, largest = 0;
    double ip_share() const { return double(datagrams) / double(frames); }
};
std::map<std::string, SessionBytes> datagram_bytes(const fs::path& pcap) {
    std::map<std::string, SessionBytes> out;
    auto reader = receiver::PcapReader::open_path(pcap.string());
    if (!reader.ok()) {
        ADD_FAILURE() << reader.error().message;
        return out;
    }
    const auto link = receiver::link_layer_for(reader->header().linktype);
    if (!link.ok()) {
        ADD_FAILURE() << link.error().message;
        return out;
    }
    receiver::PcapReader::Block block;
    std::string error;
    for (;;) {
        const auto outcome = reader->next(block, error);
        if (outcome == receiver::PcapReader::Outcome::Incomplete && !reader->exhausted()) {
            reader->refill();
            continue;
        }
        if (outcome != receiver::PcapReader::Outcome::Block) break;
        reader->consume(block.size);
        if (block.kind != receiver::PcapReader::Block::Kind::Record) continue;
        const auto ip = receiver::ipv4_packet(block.data, *link);
        const auto udp = receiver::strip_udp(block.data, *link).udp;
        if (!ip || !udp) continue;
        const auto alc = ::flute::parse_alc_pkt(udp->payload);
        if (!alc.ok()) continue;
        SessionBytes& s = out[session_key(receiver::dotted(udp->destination), udp->destination_port, alc->lct.tsi)];
        s.frames += block.data.size();
        s.datagrams += ip->size();
        s.largest = std::max<std::uint64_t>(s.largest, ip->size());
    }
    return out;
}

// The highest rate of a series over any second of it: the mean of a second's worth of
// consecutive points (as the Tests page measures a session's peak).
double peak_over_a_second(const json::value& series, std::chrono::milliseconds step) {
    const json::array& ys = series.at("y").as_array();
    const std::size_t n = static_cast<std::size_t>(1000 / step.count());
    double sum = 0, best = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        sum += ys[i].to_number<double>();
        if (i >= n) sum -= ys[i - n].to_number<double>();
        if (i + 1 >= n) best = std::max(best, sum / double(n));
    }
    return best;
}

// The bundled sample replayed once as the capture and once as the TS file at the rate the build
// wrote beside it, side by side: a TS runs at a constant rate with null packets where the
// capture is quiet, so every session's highest one-second rate is the capture's (less the
// Ethernet headers the TS does not carry), within 5 %. A second of plot points may catch one
// packet more or less at its edges, depending on where the buckets fall; for a session of a
// few packets a second that packet is more than 5 % and is allowed for, as the Tests page does.
TEST(ReceiverE2E, TsSampleMeasuresAsTheCapture) {
    const fs::path pcap = fs::path(SKERROW_BINARY_DIR) / "samples" / "nip-sample.pcap";
    const fs::path ts = fs::path(SKERROW_BINARY_DIR) / "samples" / "nip-sample.ts";
    if (!fs::exists(pcap) || !fs::exists(ts)) GTEST_SKIP() << "bundled sample not built: " << ts;
    std::uint64_t bps = 0;
    std::ifstream(fs::path(SKERROW_BINARY_DIR) / "samples" / "nip-sample.ts.bps") >> bps;
    ASSERT_GT(bps, 0u);
    constexpr auto kStep = 50ms;

    core::State state;
    testing::TestServer server(core::make_application(state));
    const auto params = *core::make_params(100, kStep.count(), 120).params;
    const core::ContextID from_pcap =
        state.start_cxt(server.ioc().get_executor(), "pcap", core::Config{core::PCAPFile{pcap}, false}, params);
    const core::ContextID from_ts =
        state.start_cxt(server.ioc().get_executor(), "ts", core::Config{core::TSFile{ts, bps}, false}, params);
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    for (const core::ContextID c : {from_pcap, from_ts}) {
        while (!state.ctx(c)->packet_receiver.finished() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(state.ctx(c)->packet_receiver.finished()) << "context " << c << " still reading";
    }
    std::this_thread::sleep_for(1s);  // the last counts reach the bitrate actor

    // Every session of the tree, with its peak.
    const auto peaks = [&](core::ContextID c) {
        std::map<std::string, double> out;
        const std::string id = std::to_string(c);
        const auto tree = testing::get(server.port(), "/api/mgc/get_nip_tree?ctx=" + id);
        EXPECT_EQ(tree.status, 200u) << tree.body;
        const json::value nodes = json::parse(tree.body);
        json::array endpoints;
        for (const auto& n : nodes.as_array()) endpoints.push_back(n.at("endpoint"));
        const std::string query = "{\"endpoints\":" + json::serialize(endpoints) +
                                  ",\"start_time\":\"2000-01-01T00:00:00Z\",\"ctx\":" + id + "}";
        const auto reply = testing::post_json(server.port(), "/api/bitrate/endpoint_data", query);
        EXPECT_EQ(reply.status, 200u) << reply.body;
        if (reply.status != 200) return out;
        const json::value answer = json::parse(reply.body);
        for (const auto& d : answer.at("data").as_array()) {
            const json::value& ep = d.at("endpoints").as_array().at(0);
            const json::value* tsi = ep.as_object().if_contains("MediaTransportSessionIdentifier");
            const std::string key = session_key(ep.at("NetworkDestinationGroupAddress").as_string(),
                                                ep.at("TransportDestinationPort").to_number<std::uint64_t>(),
                                                tsi && !tsi->is_null() ? tsi->to_number<std::uint64_t>() : 0);
            out[key] = peak_over_a_second(d, kStep);
        }
        return out;
    };
    const auto measured = peaks(from_pcap);
    const auto replayed = peaks(from_ts);
    const auto bytes = datagram_bytes(pcap);
    EXPECT_GE(measured.size(), 5u) << "the sample's sessions";
    for (const auto& [session, peak] : measured) {
        SCOPED_TRACE(session);
        ASSERT_TRUE(replayed.contains(session)) << "the TS replay lacks the session";
        ASSERT_TRUE(bytes.contains(session));
        const SessionBytes& b = bytes.at(session);
        const double expected = peak * b.ip_share();
        std::cout << session << ": peak " << peak << " bit/s from the capture (" << expected << " without Ethernet), "
                  << replayed.at(session) << " bit/s from the TS\n";
        EXPECT_GT(peak, 0.0);
        EXPECT_NEAR(replayed.at(session), expected, std::max(expected * 0.05, double(b.largest) * 8));
    }
    state.stop_all();
}

}  // namespace
}  // namespace skerrow
