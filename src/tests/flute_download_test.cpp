// Progressive download: the stream side answering and streaming, fed by the FLUTE actor.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/receiver/writer/objectwriterbuffer.hpp"
#include "src/flute/fluteactor.hpp"
#include "src/tests/flute_fixtures.hpp"

namespace skerrow::flute {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

const EndpointAddress kEndpoint{std::nullopt, "239.0.0.1", 3000, 4};

// Runs an awaitable to its end on a private io_context.
template <class T>
T run(asio::awaitable<T> a) {
    asio::io_context io;
    // Kept busy until the awaitable ends: it may wait for a message from another thread.
    auto guard = asio::make_work_guard(io);
    std::optional<T> out;
    std::exception_ptr err;
    asio::co_spawn(io, std::move(a), [&](std::exception_ptr e, T v) {
        err = e;
        if (!e) out = std::move(v);
        guard.reset();
    });
    io.run();
    if (err) std::rethrow_exception(err);
    return std::move(*out);
}

// Every chunk of a streamed body; `failed` when the body ended abnormally.
std::string read_body(const http::Response& r, bool& failed) {
    std::string body;
    failed = false;
    try {
        while (auto chunk = run(r.stream())) body += *chunk;
    } catch (const std::runtime_error& e) {
        failed = std::string(e.what()) == "Failed to get data";
    }
    return body;
}

TEST(ProgressiveDownload, AnswersWithTheObjectsTypeLengthAndBytes) {
    auto [stream, sender] = ProgressiveDownloadStream::create(kEndpoint, "a");
    ObjectMetadata meta;
    meta.content_type = "application/xml";
    meta.content_length = 4;
    {
        DownloadTeeWriter tee({sender}, std::make_unique<::flute::ObjectWriterBufferWrapper>(
                                             std::make_shared<::flute::ObjectWriterBuffer>(), false),
                              meta);
        (void)tee.write(0, testing::bytes("ab"), {});
        (void)tee.write(0, testing::bytes("cd"), {});
        tee.complete({});
    }
    sender = ProgressiveDownloadSender(kEndpoint, "a", {});
    common::log::Capture cap;
    auto res = run(ProgressiveDownloadStream::stream(std::move(stream)));
    EXPECT_EQ(res.status, 200u);
    EXPECT_EQ(res.headers.get("Content-Type"), "application/xml");
    EXPECT_TRUE(cap.contains(common::log::Level::Info, "Content-Length: 4"));
    bool failed = true;
    EXPECT_EQ(read_body(res, failed), "abcd");
    EXPECT_FALSE(failed);
}

TEST(ProgressiveDownload, UnsafeOrMissingTypeAndNoLength) {
    for (std::optional<std::string> type : {std::optional<std::string>(), std::optional<std::string>("a/b\r\nX: y")}) {
        auto [stream, sender] = ProgressiveDownloadStream::create(kEndpoint, "a");
        ObjectMetadata meta;
        meta.content_type = type;
        sender.set_metadata(std::make_shared<const ObjectMetadata>(meta));
        sender = ProgressiveDownloadSender(kEndpoint, "a", {});  // queue closes: body ends
        common::log::Capture cap;
        auto res = run(ProgressiveDownloadStream::stream(std::move(stream)));
        EXPECT_EQ(res.status, 200u);
        EXPECT_EQ(res.headers.get("Content-Type"), "application/octet-stream");
        EXPECT_FALSE(cap.contains(common::log::Level::Info, "Content-Length"));
        bool failed = true;
        EXPECT_EQ(read_body(res, failed), "");
        EXPECT_FALSE(failed);
    }
}

TEST(ProgressiveDownload, NoMetadataFirstIs404AndInterruptedBodyFails) {
    {
        auto [stream, sender] = ProgressiveDownloadStream::create(kEndpoint, "a");
        sender.write(testing::bytes("x"));
        auto res = run(ProgressiveDownloadStream::stream(std::move(stream)));
        EXPECT_EQ(res.status, 404u);
        EXPECT_EQ(res.body, "Failed to get data");
    }
    {
        auto [stream, sender] = ProgressiveDownloadStream::create(kEndpoint, "a");
        sender = ProgressiveDownloadSender(kEndpoint, "a", {});  // dropped before any message
        EXPECT_EQ(run(ProgressiveDownloadStream::stream(std::move(stream))).status, 404u);
    }
    {
        auto [stream, sender] = ProgressiveDownloadStream::create(kEndpoint, "a");
        sender.set_metadata(std::make_shared<const ObjectMetadata>());
        sender.write(testing::bytes("xy"));
        sender.interrupted();
        auto res = run(ProgressiveDownloadStream::stream(std::move(stream)));
        ASSERT_EQ(res.status, 200u);
        bool failed = false;
        EXPECT_EQ(read_body(res, failed), "xy");
        EXPECT_TRUE(failed);
    }
}

TEST(ProgressiveDownload, ThroughTheFluteActorHandle) {
    auto handle = FluteActorHandle::create();
    const std::string content(2000, 'z');
    auto packets = testing::session_packets({{"file:///d.bin", "application/octet-stream", content}}, 4,
                                            SystemTime(std::chrono::seconds(1767225600)));
    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    std::optional<http::Response> res;
    asio::co_spawn(io, handle.download(kEndpoint, "file:///d.bin"), [&](std::exception_ptr, http::Response r) {
        res = std::move(r);
    });
    io.poll();  // the registration is queued before any packet
    const ::flute::UDPEndpoint ep(std::nullopt, "239.0.0.1", 3000);
    for (auto& p : packets) handle.push(ep, std::move(p.payload), p.time);
    while (!res) io.run_one_for(10ms);
    ASSERT_EQ(res->status, 200u);
    EXPECT_EQ(res->headers.get("Content-Type"), "application/octet-stream");
    bool failed = true;
    EXPECT_EQ(read_body(*res, failed), content);
    EXPECT_FALSE(failed);

    // A stopped actor refuses the registration: 404 at once.
    handle.stop();
    ASSERT_TRUE(handle.wait_finished(10s));
    EXPECT_EQ(run(handle.download(kEndpoint, "x")).status, 404u);
}

TEST(ProgressiveDownload, NextTransmissionWithoutItsFirstPacket) {
    // The object is received once; a download then waits for its next transmission, which lacks
    // the packet of block 0, symbol 0 (lost): repair symbols complete it and the download is served.
    auto handle = FluteActorHandle::create();
    const std::string content(5000, 'q');
    const SystemTime start(std::chrono::seconds(1767225600));
    auto packets = testing::session_packets({{"file:///r.bin", "application/octet-stream", content}}, 4, start, false,
                                            500, *::flute::Oti::new_raptorq(500, 16, 4, 1, 4));
    const ::flute::UDPEndpoint ep(std::nullopt, "239.0.0.1", 3000);
    for (const auto& p : packets) handle.push(ep, p.payload, p.time);

    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    std::optional<http::Response> res;
    asio::co_spawn(io, handle.download(kEndpoint, "file:///r.bin"), [&](std::exception_ptr, http::Response r) {
        res = std::move(r);
    });
    io.poll();
    bool first_dropped = false;
    for (auto& p : packets) {
        auto pkt = ::flute::parse_alc_pkt(p.payload);
        ASSERT_TRUE(pkt.ok());
        if (!first_dropped && pkt->lct.toi != 0) {
            first_dropped = true;  // the object's first packet: SBN 0, ESI 0
            continue;
        }
        handle.push(ep, std::move(p.payload), p.time + std::chrono::seconds(2));
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!res && std::chrono::steady_clock::now() < deadline) io.run_one_for(10ms);
    ASSERT_TRUE(res.has_value()) << "the download was never served";
    ASSERT_EQ(res->status, 200u);
    bool failed = true;
    EXPECT_EQ(read_body(*res, failed), content);
    EXPECT_FALSE(failed);
    handle.stop();
    ASSERT_TRUE(handle.wait_finished(10s));
}

TEST(ProgressiveDownload, ObjectFailingItsMd5CheckEndsTheBodyInFailure) {
    // One byte changed on the way: the object's bytes no longer match its Content-MD5. The client
    // must not get a complete-looking body.
    auto handle = FluteActorHandle::create();
    const std::string content(2000, 'm');
    auto packets = testing::session_packets({{"file:///m.bin", "application/octet-stream", content}}, 4,
                                            SystemTime(std::chrono::seconds(1767225600)));
    int data_packets = 0;
    for (auto& p : packets) {
        auto pkt = ::flute::parse_alc_pkt(p.payload);
        ASSERT_TRUE(pkt.ok());
        if (pkt->lct.toi != 0 && ++data_packets == 2) p.payload.back() ^= 0x01;
    }
    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    std::optional<http::Response> res;
    asio::co_spawn(io, handle.download(kEndpoint, "file:///m.bin"), [&](std::exception_ptr, http::Response r) {
        res = std::move(r);
    });
    io.poll();
    const ::flute::UDPEndpoint ep(std::nullopt, "239.0.0.1", 3000);
    for (auto& p : packets) handle.push(ep, std::move(p.payload), p.time);
    while (!res) io.run_one_for(10ms);
    ASSERT_EQ(res->status, 200u);
    bool failed = false;
    const std::string body = read_body(*res, failed);
    EXPECT_TRUE(failed);
    EXPECT_LT(body.size(), content.size());
    handle.stop();
    ASSERT_TRUE(handle.wait_finished(10s));
}

}  // namespace
}  // namespace skerrow::flute
