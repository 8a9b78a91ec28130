// Downloads through the REST route while generated captures replay in a loop. The objects' senders
// go on with repair symbols after the objects decode (RaptorQ with K = 1000 and exactly K source
// symbols then two repair symbols, multi-block RaptorQ, Raptor), and one object is sent every
// other time with repair symbols only. Requests made at many moments of the pass, up to the
// replay starting over, all get the exact bytes, and no object is left open. A client that
// pauses while a large object arrives gets the object's bytes without a hole: all of them, or a
// body that ends early.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <unistd.h>

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "src/carousels/api.hpp"
#include "src/tests/http_testclient.hpp"
#include "tests/e2e/e2e_testkit.hpp"
#include "tools/capgen/capgen.hpp"

namespace skerrow {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kGroup = "239.2.2.2";
constexpr std::uint16_t kPort = 6000;
constexpr std::uint64_t kTsi = 7;
constexpr std::string_view kEndpoint =
    R"({"NetworkDestinationGroupAddress":"239.2.2.2","TransportDestinationPort":6000,"MediaTransportSessionIdentifier":7})";

std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return v;
}

capgen::FileSpec file(std::string location, std::size_t size, capgen::FecSpec fec, bool no_cache) {
    capgen::FileSpec f;
    f.location = std::move(location);
    f.content_type = "application/octet-stream";
    f.content = pattern(size, static_cast<std::uint32_t>(f.location.size() * 7919 + size));
    f.repeat = std::chrono::milliseconds(150);
    f.fec = fec;
    f.no_cache = no_cache;
    return f;
}

capgen::FecSpec fec(::flute::FECEncodingID scheme, std::uint32_t block, std::uint32_t parity) {
    capgen::FecSpec f;
    f.scheme = scheme;
    f.symbol_length = 64;
    f.max_source_block_length = block;
    f.max_parity = parity;
    return f;
}

class DownloadE2E : public e2e_test::CarouselRoutesTest {
protected:
    // One session of `files`, sent one at a time. The capture ends before the last transfer
    // begins, so the replay never cuts an object: every transfer is whole. Every other transfer
    // of `repair_only` carries repair symbols only.
    void write_capture(std::vector<capgen::FileSpec> files, std::uint64_t bitrate, const std::string& repair_only = {},
                       std::uint32_t repair_only_k = 0) {
        capgen::CaptureSpec spec;
        spec.duration = 3s;
        spec.close_sessions = false;
        capgen::SessionSpec s;
        s.name = "downloads";
        s.group = std::string(kGroup);
        s.port = kPort;
        s.tsi = kTsi;
        s.bitrate = bitrate;
        s.fec = *files.front().fec;  // the symbol length paces the session
        s.parallel_files = 1;
        s.files = std::move(files);
        spec.sessions.push_back(std::move(s));
        auto capture = capgen::generate(spec);
        ASSERT_TRUE(capture.ok());

        capgen::SystemTime last_start{};
        for (const auto& o : capgen::object_transfers(*capture)) {
            for (const auto& t : o.transfers) last_start = std::max(last_start, t.first);
        }
        std::optional<common::u128> repair_toi;
        for (const auto& o : capture->objects) {
            if (o.location == repair_only) repair_toi = o.toi;
        }
        std::vector<capgen::Datagram> kept;
        std::uint64_t transfer = 0;
        for (auto& d : capture->datagrams) {
            if (d.time >= last_start) break;
            auto pkt = ::flute::parse_alc_pkt(d.payload);
            ASSERT_TRUE(pkt.ok());
            if (repair_toi && pkt->lct.toi == *repair_toi) {
                const auto id = ::flute::get_fec_inline_payload_id(*pkt);
                ASSERT_TRUE(id.ok());
                if (id->sbn == 0 && id->esi == 0) ++transfer;
                // Odd transfers: the source symbols and two repair symbols; even ones: repair only.
                if (transfer % 2 == 1 ? id->esi >= repair_only_k + 2 : id->esi < repair_only_k) continue;
            }
            kept.push_back(std::move(d));
        }
        if (repair_toi) {
            ASSERT_GE(transfer, 4u) << "the repair-only object must be sent both ways, twice";
        }
        capture->datagrams = std::move(kept);
        temporary_ = fs::temp_directory_path() / ("download_e2e." + std::to_string(::getpid()) + ".pcap");
        ASSERT_TRUE(capgen::write_file(temporary_, capgen::pcap_bytes(*capture)).ok());
    }

    // Starts the looped replay and waits until the session is known.
    core::ContextID start() {
        const core::ContextID ctx = state_.start_cxt(server_->ioc().get_executor(), "downloads",
                                                     core::Config{core::PCAPFile{temporary_}, true},
                                                     *core::make_params(100, 50, 120).params);
        EXPECT_TRUE(e2e_test::wait_for_carousel(server_->port(), ctx, std::string(kEndpoint)));
        return ctx;
    }
    std::string download_body(core::ContextID ctx, const std::string& location) const {
        return "{\"ctx\":" + std::to_string(ctx) + ",\"endpoint\":" + std::string(kEndpoint) +
               ",\"content_location\":" + boost::json::serialize(boost::json::value(location)) + "}";
    }
    testing::Reply post(const std::string& route, const std::string& body) const {
        return testing::post_json(server_->port(), "/api/carousels/" + route, body);
    }
};

TEST_F(DownloadE2E, RepairSymbolsAfterDecodingAndRestartsNeverSpoilADownload) {
    using ::flute::FECEncodingID;
    const std::vector<capgen::FileSpec> files = {
        file("http://dl/raptorq-k1000.bin", 64000, fec(FECEncodingID::RaptorQ, 1000, 2), true),
        file("http://dl/raptorq-blocks.bin", 40000, fec(FECEncodingID::RaptorQ, 200, 3), false),
        file("http://dl/raptor.bin", 20000, fec(FECEncodingID::Raptor, 100, 8), true),
        file("http://dl/repair-only.bin", 3200, fec(FECEncodingID::RaptorQ, 50, 70), true),
    };
    write_capture(files, 8'000'000, "http://dl/repair-only.bin", 50);
    common::log::Capture logs;
    const core::ContextID ctx = start();

    // Requests every 250 ms over more than a pass (3 s), each for every file, all at once.
    std::vector<std::pair<std::size_t, std::future<testing::Reply>>> replies;
    for (int moment = 0; moment < 14; ++moment) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            replies.emplace_back(i, std::async(std::launch::async, [&, i] {
                                     return post("download", download_body(ctx, files[i].location));
                                 }));
        }
        std::this_thread::sleep_for(250ms);
    }
    for (auto& [i, reply] : replies) {
        SCOPED_TRACE(files[i].location);
        ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);
        const testing::Reply r = reply.get();
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.body.size(), files[i].content.size());
        EXPECT_TRUE(r.body == std::string(files[i].content.begin(), files[i].content.end()));
    }
    // No transfer is in progress when the replay starts over: an object dropped then is one the
    // symbols after an object decoded had started.
    EXPECT_FALSE(logs.contains(common::log::Level::Debug, "Drop object", "flute::receiver"));
    EXPECT_FALSE(logs.contains(common::log::Level::Error, "Drop object"));
    EXPECT_FALSE(logs.contains(common::log::Level::Warn, "Object Expired"));
    EXPECT_FALSE(logs.contains(common::log::Level::Warn, "failed", "skerrow::carousels"));
}

TEST_F(DownloadE2E, ClientThatPausesGetsNoHoledBody) {
    // 1200 blocks of 10 symbols, more than the socket buffers and a download's queue hold while the
    // client pauses.
    capgen::FecSpec blocks = fec(::flute::FECEncodingID::NoCode, 10, 0);
    blocks.symbol_length = 500;
    const std::vector<capgen::FileSpec> files = {file("http://dl/large.bin", 6'000'000, blocks, true)};
    write_capture(files, 25'000'000);
    const core::ContextID ctx = start();

    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.open(asio::ip::tcp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(4096));
    socket.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    const std::string body = download_body(ctx, files[0].location);
    const std::string request = "POST /api/carousels/download HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    asio::write(socket, asio::buffer(request));
    std::string received;
    bool paused = false;
    for (;;) {
        char buf[4096];
        boost::system::error_code ec;
        const std::size_t n = socket.read_some(asio::buffer(buf), ec);
        received.append(buf, n);
        if (ec) break;
        if (!paused && received.find("\r\n\r\n") != std::string::npos) {
            std::this_thread::sleep_for(3s);  // the object goes on arriving meanwhile
            paused = true;
        }
    }
    const auto head_end = received.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << received;
    EXPECT_EQ(received.rfind("HTTP/1.1 200", 0), 0u) << received.substr(0, head_end);
    EXPECT_NE(received.find("Content-Length: 6000000"), std::string::npos) << received.substr(0, head_end);
    const std::string got = received.substr(head_end + 4);
    const std::string want(files[0].content.begin(), files[0].content.end());
    // All of the object, or its beginning and an early end (a failed transfer): never a hole.
    ASSERT_LE(got.size(), want.size());
    EXPECT_TRUE(got == want.substr(0, got.size()));
}

}  // namespace
}  // namespace skerrow
