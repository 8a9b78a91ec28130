#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <future>
#include <random>
#include <set>
#include <thread>

#include "common/src/log.hpp"
#include "src/receiver/ipv4framer.hpp"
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
    StreamServer(Bytes body, std::vector<std::size_t> chunks, unsigned status = 200,
                 std::string headers = "Content-Type: application/octet-stream\r\n")
        : body_(std::move(body)), chunks_(std::move(chunks)), status_(status), headers_(std::move(headers)),
          acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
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
            std::string head = "HTTP/1.1 " + std::to_string(status_) + " X\r\n" + headers_;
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
    std::string headers_;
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

// The same with its UDP checksum filled in (RFC 768).
Bytes checksummed(Bytes d) {
    Bytes pseudo(d.begin() + 12, d.begin() + 20);
    pseudo.insert(pseudo.end(), {0, 17, std::uint8_t((d.size() - 20) >> 8), std::uint8_t(d.size() - 20)});
    pseudo.insert(pseudo.end(), d.begin() + 20, d.end());
    if (pseudo.size() % 2) pseudo.push_back(0);
    std::uint16_t c = ip_checksum(pseudo.data(), pseudo.size());
    if (c == 0) c = 0xffff;
    d[26] = std::uint8_t(c >> 8);
    d[27] = std::uint8_t(c);
    return d;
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

// Sections that fail their CRC_32 are not handed on (a box's junk would pass for a datagram and
// hide that the stream yields none); they are counted and their bytes skipped.
TEST(ReceiverQStream, SectionsFailingTheirCrcAreCountedNotHandedOn) {
    std::vector<Bytes> good, sections;
    std::uint64_t bad_bytes = 0;
    for (int i = 0; i < 20; ++i) {
        sections.push_back(mpe_section(datagram(40 + i * 31, std::uint8_t(i))));
        if (i % 4 == 1) {
            sections.back()[30] ^= 0x01;
            bad_bytes += sections.back().size();
        } else {
            good.push_back(datagram(40 + i * 31, std::uint8_t(i)));
        }
    }
    StreamServer srv(TsWriter(0x0500).packets(sections, true), {1000});
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(pull(**g, good.size()), good);
    EXPECT_EQ((*g)->get_stat().bad_sections, 5u);
    EXPECT_EQ((*g)->get_stat().skipped_bytes, bad_bytes);
}

TEST(ReceiverQStream, SyncByteFirstButNotAtPacketOffsetsIsIp) {
    Bytes d = datagram(400, 0x11);
    d[0] = 0x47;  // a sync byte first (and no IPv4 header): what decides is what follows
    Bytes body = d;
    const Bytes good = datagram(400, 5);
    for (int i = 0; i < 3; ++i) body.insert(body.end(), good.begin(), good.end());
    StreamServer srv(body, {4096});
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    auto out = pull(**g, 3);
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::IP);
    EXPECT_EQ(out, std::vector<Bytes>(3, good));
    EXPECT_EQ((*g)->get_stat().skipped_bytes, 400u);
}

// The framing needs three headers in a chain (or the end of the stream) before it is decided.
TEST(ReceiverQStream, FramingWaitsForEnoughBytes) {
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

// Stray bytes in raw IPv4: total lengths of 0 and below a header, a false header in random
// bytes, junk after a datagram: only headers with their checksum are taken, the datagrams after
// the junk are found again, and the junk is counted. A datagram followed by junk goes on when
// its UDP checksum vouches for it, and is dropped when it has none.
TEST(ReceiverQStream, IpResynchronisesOnValidHeaders) {
    common::log::Capture cap;
    const Bytes a = checksummed(datagram(100, 1)), b = datagram(200, 2), c = checksummed(datagram(1400, 3));
    const Bytes junk = {0x00, 0x00, 0x00, 0x00, 0x45, 0x00, 0x00, 0x13, 0x45, 0x00, 0xff, 0xff, 0x47, 0x11};
    Bytes body;
    const auto add = [&](const Bytes& x) { body.insert(body.end(), x.begin(), x.end()); };
    add(junk);
    for (int i = 0; i < 3; ++i) add(c);
    add(a);
    add(junk);  // a vouches for itself
    add(b);
    add(a);
    add(b);
    add(junk);  // b has no UDP checksum: dropped
    for (int i = 0; i < 4; ++i) add(c);
    StreamServer srv(body, {64});
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    auto out = pull(**g, 10);
    EXPECT_EQ(out, (std::vector<Bytes>{c, c, c, a, b, a, c, c, c, c}));
    EXPECT_EQ((*g)->get_stat().skipped_bytes, 3 * junk.size() + b.size());
    EXPECT_TRUE(cap.contains(common::log::Level::Warn, "No valid IPv4 header, skipped"));
}

// Junk between TS packets: the packet before it goes (its next sync byte is not where it should
// be), the packets after it are found again.
TEST(ReceiverQStream, TsResynchronisesOnSyncByte) {
    std::vector<Bytes> dgs;
    TsWriter w(0x0500);
    Bytes body;
    for (int i = 0; i < 12; ++i) {
        dgs.push_back(datagram(100, std::uint8_t(i)));
        auto p = w.packets({mpe_section(dgs.back())}, false);
        body.insert(body.end(), p.begin(), p.end());
        if (i == 5) body.insert(body.end(), 50, 0x11);  // garbage between packets
    }
    StreamServer srv(body, {1000});
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    auto out = pull(**g, 11);
    dgs.erase(dgs.begin() + 5);
    EXPECT_EQ(out, dgs);
    EXPECT_EQ((*g)->get_stat().skipped_bytes, 50u + 188u);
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
    // The servers first: a port closed for the refused case could otherwise be bound again by
    // one of them.
    StreamServer not_found(Bytes(1000, 0), {1000}, 404);
    SilentBox silent;
    asio::io_context io;
    tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    const std::string refused = "http://127.0.0.1:" + std::to_string(a.local_endpoint().port()) + "/";
    a.close();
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

// Raw IPv4 datagrams after stray bytes, with slips (random bytes inserted inside or between
// datagrams, bytes removed) at random places, read in random pieces: every datagram handed out
// is one of the stream's, whole and in order; every datagram but the one a slip is in (or
// follows, when it has no UDP checksum) and the two before that is handed out; and every byte
// is accounted for.
TEST(ReceiverIpv4Framer, FindsTheDatagramsAgainAfterSlips) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::size_t n = 150;
        std::vector<Bytes> dgs(n);
        for (std::size_t i = 0; i < n; ++i) {
            Bytes payload(rng() % 1400);
            for (auto& b : payload) b = std::uint8_t(rng());
            dgs[i] = ipv4_udp({10, 0, 0, std::uint8_t(i)}, {239, 0, 0, 1}, 5000, payload);
            if (rng() % 2) dgs[i] = checksummed(dgs[i]);
        }
        std::set<std::size_t> may_lose;
        Bytes stream(rng() % 2000);
        for (auto& b : stream) b = std::uint8_t(rng());
        std::size_t next_slip = 5 + rng() % 10;
        for (std::size_t i = 0; i < n; ++i) {
            Bytes d = dgs[i];
            if (i == next_slip && i + 3 < n) {
                if (rng() % 2) {
                    Bytes extra(1 + rng() % 3000);
                    for (auto& b : extra) b = std::uint8_t(rng());
                    d.insert(d.begin() + std::ptrdiff_t(rng() % (d.size() + 1)), extra.begin(), extra.end());
                } else {
                    const std::size_t k = 1 + rng() % (d.size() - 1), at = rng() % (d.size() - k + 1);
                    d.erase(d.begin() + std::ptrdiff_t(at), d.begin() + std::ptrdiff_t(at + k));
                }
                for (std::size_t j = i >= 2 ? i - 2 : 0; j <= i; ++j) may_lose.insert(j);
                next_slip = i + 4 + rng() % 20;
            }
            stream.insert(stream.end(), d.begin(), d.end());
        }
        Ipv4Framer framer;
        const Framed f = frame_in_pieces(framer, stream, rng, 5000);
        ASSERT_FALSE(f.overran);
        const auto got = match_in_order(f.units, dgs);
        ASSERT_TRUE(got) << "a datagram that is none of the stream's";
        const std::set<std::size_t> found(got->begin(), got->end());
        for (std::size_t i = 0; i < n; ++i) {
            if (!may_lose.count(i)) {
                EXPECT_TRUE(found.count(i)) << "datagram " << i << " of " << n;
            }
        }
        std::size_t delivered = 0;
        for (const auto& u : f.units) delivered += u.size();
        EXPECT_EQ(delivered + f.skipped + f.left, stream.size());
        EXPECT_EQ(f.left, 0u);
    }
}

// Stray bytes of any length up to the search window before TS packets of either size or raw
// IPv4 datagrams: the framing is found, every datagram after the first few comes out, and the
// stray bytes are counted. Bytes that are neither say so and move no last packet time.
TEST(ReceiverQStream, FramingFoundOverTheSearchWindow) {
    std::mt19937 rng(7);
    std::vector<Bytes> dgs, sections;
    for (int i = 0; i < 40; ++i) {
        dgs.push_back(datagram(60 + i * 37, std::uint8_t(i)));
        sections.push_back(mpe_section(dgs.back()));
    }
    const Bytes ts188 = TsWriter(0x0500).packets(sections, true);
    Bytes ts204;
    for (std::size_t off = 0; off < ts188.size(); off += 188) {
        ts204.insert(ts204.end(), ts188.begin() + std::ptrdiff_t(off), ts188.begin() + std::ptrdiff_t(off + 188));
        ts204.resize(ts204.size() + 16, 0x5a);
    }
    Bytes ip;
    for (const auto& d : dgs) ip.insert(ip.end(), d.begin(), d.end());
    const struct {
        const char* name;
        const Bytes& body;
        QStreamPacketGenerator::Framing framing;
        std::size_t packet;
    } kinds[] = {{"TS 188", ts188, QStreamPacketGenerator::Framing::TS, 188},
                 {"TS 204", ts204, QStreamPacketGenerator::Framing::TS, 204},
                 {"raw IPv4", ip, QStreamPacketGenerator::Framing::IP, 0}};
    for (const auto& k : kinds) {
        for (const std::size_t stray : {std::size_t{0}, std::size_t{400}, std::size_t{1000}, std::size_t{60'000}}) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(stray) + " stray bytes");
            Bytes body(stray);
            for (auto& b : body) b = std::uint8_t(rng());
            body.insert(body.end(), k.body.begin(), k.body.end());
            StreamServer srv(body, {1000, 8192});
            auto g = QStreamPacketGenerator::create(srv.url(), fast());
            ASSERT_TRUE(g.ok());
            const auto out = pull(**g, dgs.size());
            EXPECT_EQ((*g)->framing(), k.framing);
            if (k.packet) {
                EXPECT_EQ((*g)->ts_packet_size(), k.packet);
            }
            // The first packet after stray bytes may go (it is of another PID than the next).
            ASSERT_GE(out.size(), dgs.size() - 1);
            EXPECT_TRUE(std::equal(out.rbegin(), out.rend(), dgs.rbegin()));
            EXPECT_GE((*g)->get_stat().skipped_bytes, stray);
            EXPECT_LE((*g)->get_stat().skipped_bytes, stray + 2 * 204);
            EXPECT_FALSE((*g)->get_stat().problem);
        }
    }
    // Bytes that are neither.
    Bytes noise(200'000);
    for (auto& b : noise) b = std::uint8_t(rng());
    StreamServer srv(noise, {8192});
    srv.keep_open();
    auto g = QStreamPacketGenerator::create(srv.url(), fast());
    ASSERT_TRUE(g.ok());
    const auto deadline = steady_clock::now() + seconds(10);
    while ((*g)->get_stat().skipped_bytes < noise.size() - 4096 && steady_clock::now() < deadline) {
        EXPECT_FALSE((*g)->next_packet().ok());
    }
    const auto& st = (*g)->get_stat();
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::Unknown);
    ASSERT_TRUE(st.problem);
    EXPECT_EQ(st.problem->rfind("no valid datagram", 0), 0u) << *st.problem;
    EXPECT_FALSE(st.last_packet_time);
    EXPECT_EQ(st.status, PackerReaderStatus::Running);
}

// A box that switches from raw IPv4 to TS: once the bytes have come for a while (on the source's
// clock) without the IP framing yielding a datagram, over enough of them, the framing is found
// again, and the problem said meanwhile goes with the next datagram.
TEST(ReceiverQStream, FramingDecidedAgainWhenItYieldsNothing) {
    std::vector<Bytes> dgs, sections;
    Bytes body;
    for (int i = 0; i < 10; ++i) {
        auto d = checksummed(datagram(500, std::uint8_t(i)));
        body.insert(body.end(), d.begin(), d.end());
    }
    for (int i = 0; i < 200; ++i) {
        dgs.push_back(datagram(1000, std::uint8_t(i)));
        sections.push_back(mpe_section(dgs.back()));
    }
    const Bytes ts = TsWriter(0x0500).packets(sections, true);
    const std::size_t ip_bytes = body.size();
    body.insert(body.end(), ts.begin(), ts.end());
    StreamServer srv(body, {8192});
    srv.keep_open();
    srv.hold_after(ip_bytes + QStreamPacketGenerator::kSearchWindow + 8192);
    FakeClock clock;
    auto g = QStreamPacketGenerator::create(srv.url(), clock, fast());
    ASSERT_TRUE(g.ok());
    ASSERT_EQ(pull(**g, 10).size(), 10u);
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::IP);
    // The TS bytes read as IP: nothing, until the clock says it has been a while.
    const auto until = steady_clock::now() + seconds(10);
    while ((*g)->get_stat().skipped_bytes < QStreamPacketGenerator::kSearchWindow && steady_clock::now() < until) {
        EXPECT_FALSE((*g)->next_packet().ok());
    }
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::IP);
    // Bytes go on coming.
    clock.advance(QStreamPacketGenerator::kNoDatagram);
    srv.release();
    std::optional<std::string> said;
    std::vector<Bytes> out;
    const auto deadline = steady_clock::now() + seconds(10);
    while (out.empty() && steady_clock::now() < deadline) {
        auto p = (*g)->next_packet();
        if (p.ok()) out.emplace_back(p->data.begin(), p->data.end());
        if ((*g)->get_stat().problem) said = (*g)->get_stat().problem;
    }
    ASSERT_TRUE(said);
    EXPECT_EQ(said->rfind("no valid datagram for 3 s", 0), 0u) << *said;
    EXPECT_NE(said->find("read as raw IPv4"), std::string::npos) << *said;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::TS);
    EXPECT_NE(std::find(dgs.begin(), dgs.end(), out[0]), dgs.end());
    EXPECT_FALSE((*g)->get_stat().problem);
}

// A box that goes on sending only null packets: once they have come for a while without a
// datagram, the stream says so, the framing found again is TS as before, and the search is said
// once, not for every call.
TEST(ReceiverQStream, NullPacketsOnlySayTheyHoldNoDatagram) {
    std::vector<Bytes> sections;
    for (int i = 0; i < 5; ++i) sections.push_back(mpe_section(datagram(300, std::uint8_t(i))));
    Bytes body = TsWriter(0x0500).packets(sections, true);
    const std::size_t content = body.size();
    for (int i = 0; i < 2000; ++i) {
        const Bytes null = TsWriter::raw_packet(0x1fff, false, std::uint8_t(i), {});
        body.insert(body.end(), null.begin(), null.end());
    }
    StreamServer srv(body, {8192});
    srv.keep_open();
    srv.hold_after(content + 100 * 188);
    FakeClock clock;
    common::log::Capture cap;
    auto g = QStreamPacketGenerator::create(srv.url(), clock, fast());
    ASSERT_TRUE(g.ok());
    ASSERT_EQ(pull(**g, 5).size(), 5u);
    clock.advance(QStreamPacketGenerator::kNoDatagram);
    srv.release();
    const auto until = steady_clock::now() + seconds(10);
    while (!(*g)->get_stat().problem && steady_clock::now() < until) EXPECT_FALSE((*g)->next_packet().ok());
    for (int i = 0; i < 200; ++i) (void)(*g)->next_packet();
    const auto& st = (*g)->get_stat();
    ASSERT_TRUE(st.problem);
    EXPECT_EQ(st.problem->rfind("no valid datagram for 3 s: ", 0), 0u) << *st.problem;
    EXPECT_NE(st.problem->find("read as TS (188-byte packets)"), std::string::npos) << *st.problem;
    EXPECT_EQ((*g)->framing(), QStreamPacketGenerator::Framing::TS);
    std::size_t searches = 0;
    for (const auto& r : cap.records()) searches += r.message.find("looking for the framing again") != std::string::npos;
    EXPECT_EQ(searches, 1u);
}

// Redirects are followed, up to five and to http or https only; an answer that is a document
// names its content type.
TEST(ReceiverQStream, RedirectsAndContentTypes) {
    const Bytes body = [] {
        Bytes b;
        for (int i = 0; i < 4; ++i) {
            auto d = datagram(300, std::uint8_t(i));
            b.insert(b.end(), d.begin(), d.end());
        }
        return b;
    }();
    StreamServer target(body, {4096});
    std::vector<std::unique_ptr<StreamServer>> hops;
    std::string next = target.url();
    for (int i = 0; i < 6; ++i) {
        hops.push_back(std::make_unique<StreamServer>(Bytes{}, std::vector<std::size_t>{1}, 302, "Location: " + next + "\r\n"));
        next = hops.back()->url();
    }
    StreamServer page(Bytes(100, 'x'), {100}, 200, "Content-Type: text/html; charset=utf-8\r\n");
    StreamServer json(Bytes(100, 'x'), {100}, 200, "Content-Type: application/problem+json\r\n");
    StreamServer to_ftp(Bytes{}, {1}, 301, "Location: ftp://127.0.0.1/x\r\n");
    StreamServer untyped(body, {4096}, 200, "");
    common::log::Capture cap;
    for (const auto* srv : {hops[0].get(), hops[4].get(), &untyped}) {
        auto g = QStreamPacketGenerator::create(srv->url(), fast());
        ASSERT_TRUE(g.ok()) << g.error().message;
        EXPECT_EQ(pull(**g, 4).size(), 4u);
    }
    EXPECT_TRUE(cap.contains(common::log::Level::Info, "Redirected 5 time(s), to " + target.url()));
    const struct {
        std::string uri;
        std::string message;
    } refused[] = {
        {hops[5]->url(), "Failed to execute request: the stream box redirected more than 5 times"},
        {page.url(), "Failed to execute request: the stream box answered with text/html; charset=utf-8, not a stream"},
        {json.url(), "Failed to execute request: the stream box answered with application/problem+json, not a stream"},
        {to_ftp.url(), "Failed to execute request: the stream box redirected to an address that is not http or https"},
    };
    for (const auto& c : refused) {
        auto g = QStreamPacketGenerator::create(c.uri, fast());
        ASSERT_FALSE(g.ok()) << c.uri;
        EXPECT_EQ(g.error().message, c.message);
    }
}

}  // namespace
}  // namespace skerrow::receiver
