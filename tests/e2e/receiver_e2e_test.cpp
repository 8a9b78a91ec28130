// Traffic that is not FLUTE on the ports of a capture, replayed through the pcap reader: the
// receiver statistics count every datagram, the log says so in a line per endpoint (not one per
// datagram), the FLUTE session sharing one of those ports is still received, and removing the
// context adds no problem line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <unistd.h>

#include "common/src/log.hpp"
#include "src/core/contextinfo.hpp"
#include "src/core/webapp.hpp"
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

    // A minute never passes in this replay: the first datagram of each endpoint is said, the
    // rest only counted; the FLUTE library's per-packet error line is not written.
    std::size_t said = 0, problems = 0;
    for (const auto& r : log.records()) {
        EXPECT_NE(r.target, "flute::tools::error") << r.message;
        if (r.message.find("are not ALC packets") != std::string::npos) ++said;
        if (r.level >= common::log::Level::Warn) ++problems;
    }
    EXPECT_EQ(said, 4u);  // two endpoints, two contexts
    EXPECT_EQ(problems, said) << "no other problem line";
    EXPECT_TRUE(log.contains(common::log::Level::Warn, "1 UDP packet(s) to 239.20.0.1:5000 are not ALC packets"));
    EXPECT_TRUE(log.contains(common::log::Level::Warn, "1 UDP packet(s) to 239.20.0.2:6000 are not ALC packets"));
}

}  // namespace
}  // namespace skerrow
