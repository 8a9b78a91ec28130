#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <future>
#include <thread>

#include "common/src/log.hpp"
#include "src/receiver/qstreampacketgenerator.hpp"
#include "src/tests/receiver_fixtures.hpp"
#include "src/tests/silentbox.hpp"

namespace skerrow::receiver {
namespace {

using namespace testing;
using namespace std::chrono;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// A local HTTP server that answers every GET with `status` and streams the body in chunks of
// the chosen sizes (the last size repeats). With `hold` set, it stops after `hold_after` bytes
// until release() and keeps the connection open at the end until the test ends.
class StreamServer {
public:
    StreamServer(Bytes body, std::vector<std::size_t> chunks, unsigned status = 200)
        : body_(std::move(body)), chunks_(std::move(chunks)), status_(status), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamServer() {
        release();
        stopping_ = true;
        done_.set_value();
        // Wake the blocking accept with a connection of our own.
        boost::system::error_code ec;
        asio::io_context io;
        tcp::socket wake(io);
        wake.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/stream"; }
    void hold_after(std::size_t n) { hold_after_ = n; }
    void keep_open() { keep_open_ = true; }
    void release() {
        std::lock_guard lock(mu_);
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }
    int connections() const { return connections_; }

private:
    void serve() {
        auto done = done_.get_future().share();
        auto released = release_.get_future().share();
        for (;;) {
            tcp::socket s(io_);
            boost::system::error_code ec;
            acceptor_.accept(s, ec);
            if (ec || stopping_) return;
            ++connections_;
            boost::beast::flat_buffer buf;
            http::request<http::string_body> req;
            http::read(s, buf, req, ec);
            if (ec) continue;
            std::string head = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Type: application/octet-stream\r\n";
            head += status_ == 200 ? "Connection: close\r\n\r\n" : "Content-Length: 0\r\n\r\n";
            asio::write(s, asio::buffer(head), ec);
            if (status_ != 200) continue;
            std::size_t pos = 0, i = 0;
            while (pos < body_.size() && !ec) {
                if (hold_after_ && pos >= *hold_after_) released.wait();
                std::size_t n = std::min(chunks_[std::min(i++, chunks_.size() - 1)], body_.size() - pos);
                if (hold_after_ && pos < *hold_after_) n = std::min(n, *hold_after_ - pos);
                asio::write(s, asio::buffer(body_.data() + pos, n), ec);
                pos += n;
                if (i < 20) std::this_thread::sleep_for(milliseconds(1));  // separate reads early on
            }
            if (keep_open_) done.wait();
        }
    }

    Bytes body_;
    std::vector<std::size_t> chunks_;
    unsigned status_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::optional<std::size_t> hold_after_;
    bool keep_open_ = false;
    std::mutex mu_;
    bool released_ = false;
    std::promise<void> release_;
    std::promise<void> done_;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
};

using skerrow::testing::SilentBox;

QStreamOptions fast() {
    QStreamOptions o;
    o.connect_timeout = seconds(5);
    o.idle_timeout = seconds(5);
    o.wait_slice = milliseconds(20);
    return o;
}

Bytes datagram(std::size_t total, std::uint8_t tag) {
    return ipv4_udp({10, 0, 0, 1}, {239, 0, 0, 1}, 5000, Bytes(total - 28, tag));
}

// Pulls until `n` datagrams, an error other than "Continue", or a time limit.
std::vector<Bytes> pull(QStreamPacketGenerator& g, std::size_t n, std::optional<common::IoError>* end = nullptr,
                        seconds limit = seconds(10)) {
    std::vector<Bytes> out;
    const auto deadline = steady_clock::now() + limit;
    while (out.size() < n && steady_clock::now() < deadline) {
        auto p = g.next_packet();
        if (p.ok()) {
            out.emplace_back(p->data.begin(), p->data.end());
            EXPECT_EQ(p->link, LinkLayer::RawIp);
        } else if (p.error().kind != common::IoErrorKind::TimedOut) {
            if (end) *end = p.error();
            break;
        }
    }
    return out;
}

TEST(ReceiverQStream, IpFramingInChunks) {
    std::vector<Bytes> dgs = {datagram(60, 1), datagram(1400, 2), datagram(1500, 3), datagram(20 + 8, 4)};
    Bytes body;
    for (int r = 0; r < 3; ++r)
        for (const auto& d : dgs) body.insert(body.end(), d.begin(), d.end());
    for (std::size_t chunk : {7u, 700u, 1499u, 65536u}) {
        StreamServer srv(body, {chunk});
        auto g = QStreamPacketGenerator::create(srv.url(), fast());
        ASSERT_TRUE(g.ok()) << g.error().message;
        auto out = pull(**g, 12);
        ASSERT_EQ(out.size(), 12u) << chunk;
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], dgs[i % 4]) << chunk << " " << i;
        EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::IP);
        const auto& st = (*g)->get_stat();
        EXPECT_FALSE(st.filesize || st.position || st.loop_count);
        EXPECT_TRUE(st.last_packet_time.has_value());
    }
}

TEST(ReceiverQStream, TsFramingWithMpe) {
    std::vector<Bytes> dgs, sections;
    for (int i = 0; i < 20; ++i) {
        dgs.push_back(datagram(40 + i * 31, std::uint8_t(i)));
        sections.push_back(mpe_section(dgs.back()));
    }
    const Bytes body = TsWriter(0x0500).packets(sections, true);
    StreamServer srv(body, {100, 1000});
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    ASSERT_TRUE(g.ok());
    auto out = pull(**g, dgs.size());
    EXPECT_EQ(out, dgs);
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::TS);
}

TEST(ReceiverQStream, SyncByteFirstButNotAtPacketOffsetsIsIp) {
    Bytes d = datagram(400, 0x11);
    d[0] = 0x47;  // a sync byte first; what decides is offsets 188 and 376
    Bytes body = d;
    const Bytes good = datagram(400, 5);
    for (int i = 0; i < 3; ++i) body.insert(body.end(), good.begin(), good.end());
    StreamServer srv(body, {4096});
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    auto out = pull(**g, 4);
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::IP);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1], good);
}

TEST(ReceiverQStream, FramingWaitsFor377Bytes) {
    Bytes body;
    for (int i = 0; i < 4; ++i) {
        auto d = datagram(300, std::uint8_t(i));
        body.insert(body.end(), d.begin(), d.end());
    }
    StreamServer srv(body, {300});
    srv.hold_after(300);
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    for (int i = 0; i < 20; ++i) {
        auto p = (*g)->next_packet();
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.error().message, "Continue");
    }
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::Unknown);
    srv.release();
    EXPECT_EQ(pull(**g, 4).size(), 4u);
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::IP);
}

TEST(ReceiverQStream, ShortTotalLengthResynchronises) {
    common::log::Capture cap;
    const Bytes a = datagram(100, 1), b = datagram(200, 2);
    Bytes body = a;
    body.insert(body.end(), {0x00, 0x00, 0x00, 0x00, 0x13, 0x00, 0x00});  // total lengths 0 and 19
    body.insert(body.end(), b.begin(), b.end());
    body.insert(body.end(), a.begin(), a.end());
    body.resize(body.size() + 1000, 0);  // enough bytes to decide the framing
    StreamServer srv(body, {64});
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    auto out = pull(**g, 3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], b);
    EXPECT_EQ(out[2], a);
    EXPECT_TRUE(cap.contains(common::log::Level::Warn, "resynchronising"));
}

TEST(ReceiverQStream, TsResynchronisesOnSyncByte) {
    std::vector<Bytes> dgs;
    TsWriter w(0x0500);
    Bytes body;
    for (int i = 0; i < 6; ++i) {
        dgs.push_back(datagram(100, std::uint8_t(i)));
        auto p = w.packets({mpe_section(dgs.back())}, false);
        body.insert(body.end(), p.begin(), p.end());
        if (i == 2) body.insert(body.end(), 50, 0x11);  // garbage between packets
    }
    StreamServer srv(body, {1000});
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    auto out = pull(**g, 6);
    EXPECT_EQ(out, dgs);
}

// A box joined mid-packet: whatever the stray bytes before the first packet, the sync byte
// repeating every 188 bytes selects TS and every datagram comes out; IP data is not taken for
// TS however many sync bytes it holds off the packet grid.
TEST(ReceiverQStream, TsFramingFoundAfterStrayBytes) {
    std::vector<Bytes> dgs, sections;
    for (int i = 0; i < 12; ++i) {
        dgs.push_back(datagram(60 + i * 47, std::uint8_t(i)));
        sections.push_back(mpe_section(dgs.back()));
    }
    const Bytes ts = TsWriter(0x0500).packets(sections, true);
    for (std::size_t stray : {1u, 100u, 187u, 188u + 50u, 2u * 188u - 1u}) {
        SCOPED_TRACE(stray);
        Bytes body(stray, 0x47);  // sync bytes among the stray ones too
        for (std::size_t i = 0; i < stray; i += 3) body[i] = std::uint8_t(i);
        body.insert(body.end(), ts.begin(), ts.end());
        common::log::Capture cap;
        StreamServer srv(body, {stray + 10, 500});
        auto g = QStreamPacketGenerator::create(srv.url(), fast());
        ASSERT_TRUE(g.ok()) << g.error().message;
        EXPECT_EQ(pull(**g, dgs.size()), dgs);
        EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::TS);
        EXPECT_TRUE(cap.contains(common::log::Level::Info, "Set packet type to TS"));
    }
    // IP datagrams whose payload carries 0x47 at every 188th byte from offset 0 but at most three
    // times from any later offset stay IP.
    Bytes body;
    std::vector<Bytes> ip;
    for (int i = 0; i < 4; ++i) {
        Bytes d = datagram(500, 0x11);
        for (std::size_t k = 30; k < d.size(); k += 188) d[k] = 0x47;
        ip.push_back(d);
        body.insert(body.end(), d.begin(), d.end());
    }
    StreamServer srv(body, {4096});
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    EXPECT_EQ(pull(**g, ip.size()), ip);
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::IP);
}

// The last packet time is that of the last datagram handed out: neither a stall nor a box that
// goes on sending only null packets moves it.
TEST(ReceiverQStream, LastPacketTimeIsTheLastDatagram) {
    std::vector<Bytes> dgs, sections;
    for (int i = 0; i < 5; ++i) {
        dgs.push_back(datagram(300, std::uint8_t(i)));
        sections.push_back(mpe_section(dgs.back()));
    }
    Bytes body = TsWriter(0x0500).packets(sections, true);
    const std::size_t content = body.size();
    for (int i = 0; i < 200; ++i) {
        const Bytes null = TsWriter::raw_packet(0x1fff, false, std::uint8_t(i), {});
        body.insert(body.end(), null.begin(), null.end());
    }
    StreamServer srv(body, {1000});
    srv.hold_after(content + 100 * 188);  // null packets, then nothing
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    ASSERT_EQ(pull(**g, dgs.size()), dgs);
    const auto last = (*g)->get_stat().last_packet_time;
    ASSERT_TRUE(last.has_value());
    const auto until = steady_clock::now() + milliseconds(400);
    while (steady_clock::now() < until) EXPECT_FALSE((*g)->next_packet().ok());
    EXPECT_EQ((*g)->get_stat().last_packet_time, last);
    EXPECT_EQ((*g)->get_stat().status, PackerReaderStatus::Running);
    EXPECT_GE(std::chrono::system_clock::now() - *last, milliseconds(400));
}

TEST(ReceiverQStream, ClosedStreamEndsWithError) {
    common::log::Capture cap;
    const Bytes body = [] {
        Bytes b;
        for (int i = 0; i < 3; ++i) {
            auto d = datagram(400, std::uint8_t(i));
            b.insert(b.end(), d.begin(), d.end());
        }
        return b;
    }();
    StreamServer srv(body, {4096});
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    std::optional<common::IoError> end;
    auto out = pull(**g, 100, &end);
    EXPECT_EQ(out.size(), 3u);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, common::IoErrorKind::Other);
    EXPECT_EQ(end->message, "Error reading from QStream");
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "Read 0"));
    EXPECT_EQ((*g)->get_stat().status, PackerReaderStatus::Error);
    EXPECT_EQ((*g)->get_stat().error, "The stream box closed the stream");
    // A reset reconnects but does not bring the status back.
    ASSERT_TRUE((*g)->reset().ok());
    EXPECT_EQ(srv.connections(), 2);
    EXPECT_EQ((*g)->next_packet().error().message, "Error reading from QStream");
}

TEST(ReceiverQStream, RefusesFailedAnswersAndOtherSchemes) {
    StreamServer srv(Bytes(1000, 0), {1000}, 404);
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error().kind, common::IoErrorKind::Other);
    EXPECT_NE(g.error().message.find("Failed to execute request"), std::string::npos);
    EXPECT_NE(g.error().message.find("404"), std::string::npos);

    for (const char* uri : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://x", "not a uri"}) {
        auto r = QStreamPacketGenerator::create(uri, fast());
        ASSERT_FALSE(r.ok()) << uri;
        EXPECT_EQ(r.error().message, "Failed to create request") << uri;
    }
}

// Each way of failing to open says its cause.
TEST(ReceiverQStream, OpenFailuresNameTheirCause) {
    asio::io_context io;
    tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    const std::string refused = "http://127.0.0.1:" + std::to_string(a.local_endpoint().port()) + "/";
    a.close();
    StreamServer not_found(Bytes(1000, 0), {1000}, 404);
    SilentBox silent;
    QStreamOptions o = fast();
    o.idle_timeout = seconds(1);
    const struct {
        std::string uri;
        std::string message;
    } cases[] = {
        {refused, "Failed to execute request: the connection was refused"},
        {not_found.url(), "Failed to execute request: the stream box answered HTTP status 404"},
        {silent.url(), "Failed to execute request: the stream box did not answer within 1 s"},
    };
    for (const auto& c : cases) {
        auto g = QStreamPacketGenerator::create(c.uri, o);
        ASSERT_FALSE(g.ok()) << c.uri;
        EXPECT_EQ(g.error().kind, common::IoErrorKind::Other);
        EXPECT_EQ(g.error().message, c.message);
    }
}

// A box that never answers: the attempt ends within a wait slice of the stop request, and the
// connection is closed.
TEST(ReceiverQStream, StopEndsAConnectionAttempt) {
    SilentBox box;
    std::atomic<bool> stop{false};
    QStreamOptions o = fast();
    o.cancel = &stop;
    auto attempt = std::async(std::launch::async, [&] { return QStreamPacketGenerator::create(box.url(), o); });
    const auto deadline = steady_clock::now() + seconds(10);
    while (!box.accepted() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(box.accepted());
    EXPECT_EQ(attempt.wait_for(milliseconds(300)), std::future_status::timeout) << "still waiting for the box";
    stop = true;
    ASSERT_EQ(attempt.wait_for(seconds(2)), std::future_status::ready);
    auto g = attempt.get();
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error().kind, common::IoErrorKind::Interrupted);
    const auto closed_by = steady_clock::now() + seconds(2);
    while (!box.closed() && steady_clock::now() < closed_by) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_TRUE(box.closed());
}

// A box that stops sending for longer than the time-out: the error says so.
TEST(ReceiverQStream, StalledStreamNamesTheTimeout) {
    Bytes body;
    for (int i = 0; i < 4; ++i) {
        auto d = datagram(400, std::uint8_t(i));
        body.insert(body.end(), d.begin(), d.end());
    }
    StreamServer srv(body, {4096});
    srv.hold_after(body.size() - 400);
    QStreamOptions o = fast();
    o.idle_timeout = seconds(1);
    auto g = QStreamPacketGenerator::create(srv.url(), o);
    ASSERT_TRUE(g.ok());
    std::optional<common::IoError> end;
    // libcurl judges the rate over its last few seconds: the end comes some seconds after the data.
    EXPECT_EQ(pull(**g, 100, &end, seconds(60)).size(), 3u);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->message, "Error reading from QStream");
    EXPECT_EQ((*g)->get_stat().error, "No data from the stream box for 1 s");
}

}  // namespace
}  // namespace skerrow::receiver
