// End to end through the object layer: a capture built with the FLUTE sender (ALC packets and
// FDT instances) is replayed by the receive thread into the FLUTE actor; a recording listener
// hears the files, and a progressive download streams an object over real HTTP.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "src/flute/fluteactor.hpp"
#include "src/flute/naci.hpp"
#include "src/flute/sdpinfo.hpp"
#include "src/http/router.hpp"
#include "src/receiver/packetreceiver.hpp"
#include "src/tests/flute_fixtures.hpp"
#include "src/tests/http_testclient.hpp"
#include "src/tests/receiver_fixtures.hpp"

namespace skerrow::flute {
namespace {

using namespace std::chrono_literals;
namespace rt = skerrow::receiver::testing;

const SystemTime kStart = SystemTime(std::chrono::seconds(1767225600));
const std::vector<testing::SentFile> kFiles = {
    {"file:///big.bin", "application/octet-stream", std::string(20000, 'b')},
    {"file:///list.m3u8", "application/vnd.apple.mpegurl", "#EXTM3U\n#EXT-X-VERSION:3\n"},
    {"file:///s.sdp", "application/sdp",
     "v=0\no=- 1 1 IN IP4 10.0.0.1\ns=s\nc=IN IP4 232.0.0.7\nt=0 0\nm=application 9000 FLUTE/UDP 0\na=flute-tsi:5\n"},
    {"file:///bundle", "multipart/related; boundary=b",
     "Content-Type: multipart/related; boundary=b\n\n--b\nContent-Location: p.xml\nContent-Type: application/xml\n\n"
     "<p/>\n--b--\n"},
};

// Hands the receive thread's packets to the FLUTE actor and keeps the NACI records.
class Sink final : public receiver::PacketSink {
public:
    explicit Sink(FluteActorHandle f) : flute_(std::move(f)) {}
    void push_naci(receiver::SystemTime, const EndpointAddress&, const Naci& naci, std::uint64_t, common::u128) override {
        std::lock_guard lk(mu);
        nacis.push_back(naci);
    }
    void push_alc(const ::flute::UDPEndpoint& ep, std::span<const std::uint8_t> payload,
                  receiver::SystemTime t) override {
        flute_.push(ep, std::vector<std::uint8_t>(payload.begin(), payload.end()), t);
    }
    void push_bitrate(const EndpointAddress&, std::size_t, receiver::SystemTime) override {}

    std::mutex mu;
    std::vector<Naci> nacis;

private:
    FluteActorHandle flute_;
};

// A pcap of the session (group 239.0.0.1:3000, TSI 4) after one NACI packet.
std::filesystem::path write_capture(const std::string& name) {
    std::vector<rt::PcapRecord> records;
    auto rec = [&](SystemTime t, const std::vector<std::uint8_t>& ip) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
        records.emplace_back(std::uint32_t(us / 1000000), std::uint32_t(us % 1000000), rt::ethernet(ip));
    };
    rec(kStart, rt::ipv4_udp({10, 0, 0, 1}, {224, 0, 23, 14}, 3937,
                             rt::with_naci(rt::alc_packet(1), 1, 2, 3, 4, "Provider")));
    for (const auto& p : testing::session_packets(kFiles, 4, kStart + 10ms, true, 1400)) {
        rec(p.time, rt::ipv4_udp({10, 0, 0, 1}, {239, 0, 0, 1}, 3000, p.payload));
    }
    auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".pcap");
    auto bytes = rt::pcap_file(records);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST(ObjectLayerE2E, CaptureReplayReachesTheListenerAndADownloadStreamsOverHttp) {
    auto flute = FluteActorHandle::create();
    auto rec = std::make_shared<testing::RecordingListener>();
    flute.add_listener(rec);

    // The download route as a test route: registration first, then the stream answers.
    std::atomic<bool> registered{false};
    auto router = std::make_shared<http::Router>();
    router->add(http::get("/download", "download", [&](http::Request) -> boost::asio::awaitable<http::Response> {
        auto [stream, sender] = ProgressiveDownloadStream::create(EndpointAddress{std::nullopt, "239.0.0.1", 3000, 4},
                                                                  "file:///big.bin");
        flute.add_progressive_download(std::move(sender));
        registered = true;
        co_return co_await ProgressiveDownloadStream::stream(std::move(stream));
    }));
    skerrow::testing::TestServer server(router);
    std::optional<skerrow::testing::Reply> reply;
    std::thread client([&] { reply = skerrow::testing::get(server.port(), "/download"); });
    while (!registered) std::this_thread::sleep_for(1ms);

    const auto path = write_capture("object-e2e");
    auto sink = std::make_shared<Sink>(flute);
    auto receiver = receiver::PacketReceiver::create(receiver::Config{receiver::PCAPFile{path}, false}, sink);

    ASSERT_TRUE(rec->wait_for([&] {
        std::size_t n = 0;
        for (const auto& f : rec->files) n += f.is_final() ? 1 : 0;
        return n == kFiles.size() + 1;  // the bundle's part is an object of its own
    }, 30s));
    client.join();
    for (int i = 0; i < 1000 && !receiver.finished(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(receiver.finished());

    std::map<std::string, FileEvent> by_loc;
    for (auto& f : rec->finals()) by_loc[f.metadata.content_location] = f;
    EXPECT_EQ(by_loc["file:///big.bin"].status, FileStatus::TransferSuccess);
    EXPECT_EQ(by_loc["file:///big.bin"].content_received, 20000u);
    EXPECT_EQ(by_loc["file:///list.m3u8"].text->kind, TextData::Kind::M3u8);
    EXPECT_EQ(by_loc["file:///list.m3u8"].text->text, kFiles[1].content);
    ASSERT_TRUE(by_loc["file:///s.sdp"].content);
    EXPECT_EQ(by_loc["file:///s.sdp"].content->get<SDPInfo>()->media_descriptions.at(0).endpoints.at(0).transport_destination_port, 9000);
    EXPECT_EQ(by_loc["p.xml"].content_location_parent, "file:///bundle");
    EXPECT_EQ(by_loc["p.xml"].text->text, "<p/>\n");
    EXPECT_EQ(by_loc["file:///bundle"].content->to_json(), R"({"Multipart":{"content_locations":["p.xml"]}})");
    for (const auto& [loc, f] : by_loc) {
        EXPECT_EQ(f.endpoint, (EndpointAddress{std::nullopt, "239.0.0.1", 3000, 4})) << loc;
        EXPECT_TRUE(f.end_nip_time) << loc;  // the sender's FDTs carry its clock
    }
    // The sender closed the session at the end of the capture; the actor may still be on the
    // last packets when the receive thread has ended.
    EXPECT_TRUE(rec->wait_for([&] { return !rec->removed.empty(); }));
    {
        std::lock_guard lk(rec->mu);
        EXPECT_FALSE(rec->fdts.empty());
        EXPECT_EQ(rec->created.size(), 1u);
        EXPECT_EQ(rec->removed.size(), 1u);
    }
    {
        std::lock_guard lk(sink->mu);
        ASSERT_EQ(sink->nacis.size(), 1u);
        EXPECT_EQ(sink->nacis[0].nip_stream_provider_name, "Provider");
    }

    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->header("content-type"), "application/octet-stream");
    EXPECT_TRUE(reply->chunked);
    EXPECT_EQ(reply->body, kFiles[0].content);

    flute.stop();
    EXPECT_TRUE(flute.wait_finished(10s));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace skerrow::flute
