// The stream box input against a local HTTP server that plays the box.
// The bundled TS sample served with stray bytes before its first packet (a box joined
// mid-packet) gives the same tree and files as the aligned stream.
// Raw IPv4 with stray bytes first and many more in the middle, behind a redirect, and TS in
// 204-byte packets after stray bytes: each receives as many files as the clean stream, to 1 %.
// A box that accepts the connection but never answers: the context reads as connecting, and
// removing it ends the attempt and closes the connection at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "src/core/webapp.hpp"
#include "src/receiver/ts/tsmpe.hpp"
#include "src/tests/http_testclient.hpp"
#include "src/tests/silentbox.hpp"
#include "tests/e2e/e2e_testkit.hpp"

namespace skerrow::qstream_e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = boost::json;
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// Answers one GET with 200 and `body` at `bps`, as a box streams, then holds the connection open
// until it is dropped; or, given a `location`, with a redirect there.
class PacedBox {
public:
    PacedBox(std::string body, std::uint64_t bps, std::string location = {})
        : body_(std::move(body)), bps_(bps), location_(std::move(location)),
          acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }
    ~PacedBox() {
        stopping_ = true;
        boost::system::error_code ec;
        asio::io_context io;
        tcp::socket wake(io);
        wake.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }
    bool sent_all() const { return sent_all_; }

private:
    void serve() {
        tcp::socket s(io_);
        boost::system::error_code ec;
        acceptor_.accept(s, ec);
        if (ec || stopping_) return;
        boost::beast::flat_buffer buf;
        bhttp::request<bhttp::string_body> req;
        bhttp::read(s, buf, req, ec);
        if (ec) return;
        if (!location_.empty()) {
            asio::write(s, asio::buffer("HTTP/1.1 302 Found\r\nLocation: " + location_ + "\r\nContent-Length: 0\r\n\r\n"), ec);
            return;
        }
        asio::write(s, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n")), ec);
        const auto start = std::chrono::steady_clock::now();
        constexpr std::size_t kChunk = 7 * 188;
        for (std::size_t pos = 0; pos < body_.size() && !ec && !stopping_;) {
            const std::size_t n = std::min(kChunk, body_.size() - pos);
            asio::write(s, asio::buffer(body_.data() + pos, n), ec);
            pos += n;
            std::this_thread::sleep_until(start + std::chrono::microseconds(pos * 8 * 1'000'000 / bps_));
        }
        sent_all_ = true;
        while (!stopping_) std::this_thread::sleep_for(20ms);
    }

    std::string body_;
    std::uint64_t bps_;
    std::string location_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> sent_all_{false}, stopping_{false};
};

using skerrow::testing::SilentBox;

template <class F>
bool wait_until(F done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

json::value stats_of(unsigned short port, core::ContextID ctx) {
    const auto r = testing::post_json(port, "/api/receiver/get_stats", "{\"ctx\":" + std::to_string(ctx) + "}");
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.status == 200 ? json::parse(r.body) : json::value();
}

// What a context found: each node of its NIP tree (endpoint and kind) with the content
// locations of its carousel.
std::map<std::string, std::set<std::string>> found(unsigned short port, core::ContextID ctx) {
    std::map<std::string, std::set<std::string>> out;
    const std::string id = std::to_string(ctx);
    const auto tree = testing::get(port, "/api/mgc/get_nip_tree?ctx=" + id);
    EXPECT_EQ(tree.status, 200u) << tree.body;
    if (tree.status != 200) return out;
    const json::value nodes = json::parse(tree.body);
    for (const auto& n : nodes.as_array()) {
        const json::value& session = n.at("session");
        const std::string kind =
            session.is_string() ? std::string(session.as_string()) : std::string(session.as_object().begin()->key());
        const std::string endpoint = json::serialize(n.at("endpoint"));
        auto& files = out[kind + " " + endpoint];
        const auto c = testing::post_json(port, "/api/carousels/get_carousel",
                                          "{\"ctx\":" + id + ",\"endpoint\":" + endpoint + "}");
        if (c.status != 200) continue;
        const json::value carousel = json::parse(c.body);
        for (const auto& f : carousel.at("files").as_object()) files.insert(std::string(f.key()));
    }
    return out;
}

std::size_t file_count(const std::map<std::string, std::set<std::string>>& f) {
    std::size_t n = 0;
    for (const auto& [node, files] : f) n += files.size();
    return n;
}

TEST(QStreamE2E, StrayBytesBeforeTheFirstPacketFindTheSameTreeAndFiles) {
    const fs::path ts = fs::path(SKERROW_BINARY_DIR) / "samples" / "nip-sample.ts";
    if (!fs::exists(ts)) GTEST_SKIP() << "bundled sample not built: " << ts;
    std::uint64_t bps = 0;
    std::ifstream(fs::path(SKERROW_BINARY_DIR) / "samples" / "nip-sample.ts.bps") >> bps;
    ASSERT_GT(bps, 0u);
    const std::string sample = e2e_test::read_file(ts);
    ASSERT_GT(sample.size(), 100u * 188);

    // 100 stray bytes, sync bytes among them, as a box joined mid-packet sends them.
    std::string stray(100, '\x47');
    for (std::size_t i = 0; i < stray.size(); i += 2) stray[i] = static_cast<char>(i * 7);
    PacedBox aligned(sample, bps);
    PacedBox joined(stray + sample, bps);

    core::State state;
    testing::TestServer server(core::make_application(state));
    const auto params = *core::make_params(100, 50, 120).params;
    const core::ContextID a =
        state.start_cxt(server.ioc().get_executor(), "aligned", core::Config{core::QStream{aligned.url()}, false}, params);
    const core::ContextID j =
        state.start_cxt(server.ioc().get_executor(), "joined", core::Config{core::QStream{joined.url()}, false}, params);
    ASSERT_TRUE(wait_until([&] { return aligned.sent_all() && joined.sent_all(); }, 60s));
    std::this_thread::sleep_for(2s);  // the last objects through the FLUTE side

    for (const core::ContextID c : {a, j}) {
        const json::value st = stats_of(server.port(), c);
        EXPECT_EQ(st.at("status"), json::value("Running")) << json::serialize(st);
    }
    const auto from_aligned = found(server.port(), a);
    const auto from_joined = found(server.port(), j);
    EXPECT_GE(from_aligned.size(), 5u) << "the sample's sessions";
    EXPECT_GE(file_count(from_aligned), 30u) << "the sample's files";
    EXPECT_EQ(from_joined, from_aligned);
    state.stop_all();
}

// The receptions a context completed: every successful sample of every session's file rates.
std::size_t receptions(unsigned short port, core::ContextID ctx) {
    std::size_t n = 0;
    const std::string id = std::to_string(ctx);
    const auto tree = testing::get(port, "/api/mgc/get_nip_tree?ctx=" + id);
    if (tree.status != 200) return 0;
    const json::value nodes = json::parse(tree.body);
    for (const auto& node : nodes.as_array()) {
        const std::string endpoint = json::serialize(node.at("endpoint"));
        const auto r = testing::post_json(port, "/api/carousels/get_file_rates",
                                          "{\"ctx\":" + id + ",\"endpoint\":" + endpoint + "}");
        if (r.status != 200) continue;
        const json::value rates = json::parse(r.body);
        for (const auto& rate : rates.as_array()) {
            for (const auto& sample : rate.at("samples").as_array()) n += sample.at("status") == "TransferSuccess";
        }
    }
    return n;
}

struct Sample {
    std::string ts;
    std::uint64_t bps = 0;
};
std::optional<Sample> bundled_sample() {
    const fs::path ts = fs::path(SKERROW_BINARY_DIR) / "samples" / "nip-sample.ts";
    if (!fs::exists(ts)) return std::nullopt;
    Sample s;
    std::ifstream(fs::path(SKERROW_BINARY_DIR) / "samples" / "nip-sample.ts.bps") >> s.bps;
    s.ts = e2e_test::read_file(ts);
    return s;
}

std::string random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

// Two boxes read side by side, one clean, one with faults: once both have sent all, the faulty
// one has received at least 99 % of the clean one's receptions, and its statistics count the
// bytes it skipped.
void clean_and_faulty(const std::string& clean, std::uint64_t clean_bps, const std::string& faulty,
                      std::uint64_t faulty_bps, std::uint64_t stray, bool redirected) {
    PacedBox a(clean, clean_bps);
    PacedBox b(faulty, faulty_bps);
    PacedBox hop({}, 0, b.url());
    core::State state;
    testing::TestServer server(core::make_application(state));
    const auto params = *core::make_params(100, 50, 120).params;
    const core::ContextID ca =
        state.start_cxt(server.ioc().get_executor(), "clean", core::Config{core::QStream{a.url()}, false}, params);
    const core::ContextID cb = state.start_cxt(server.ioc().get_executor(), "faulty",
                                               core::Config{core::QStream{redirected ? hop.url() : b.url()}, false}, params);
    ASSERT_TRUE(wait_until([&] { return a.sent_all() && b.sent_all(); }, 60s));
    std::this_thread::sleep_for(2s);  // the last objects through the FLUTE side
    const std::size_t want = receptions(server.port(), ca);
    const std::size_t got = receptions(server.port(), cb);
    EXPECT_GE(want, 100u) << "the sample's receptions";
    EXPECT_GE(got * 100, want * 99) << got << " of " << want << " receptions";
    const json::value st = stats_of(server.port(), cb);
    EXPECT_EQ(st.at("status"), json::value("Running")) << json::serialize(st);
    EXPECT_GE(st.at("skipped_bytes").to_number<std::uint64_t>(), stray) << json::serialize(st);
    EXPECT_TRUE(st.at("problem").is_null()) << json::serialize(st);
    EXPECT_EQ(stats_of(server.port(), ca).at("skipped_bytes").to_number<std::uint64_t>(), 0u);
    state.stop_all();
}

// The sample as raw IPv4 datagrams back to back (its MPE sections' datagrams), paced to last as
// long as the TS does; 1,000 random bytes before the first, 100,000 halfway (3 s in), wherever
// that falls; reached through a redirect.
TEST(QStreamE2E, RawIpv4WithStrayBytesReceivesAsTheCleanStream) {
    const auto sample = bundled_sample();
    if (!sample) GTEST_SKIP() << "bundled sample not built";
    std::string ip;
    receiver::ts::TsMpe mpe;
    for (std::size_t off = 0; off + 188 <= sample->ts.size(); off += 188) {
        auto pkt = receiver::ts::TSPkt::create(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(sample->ts.data()) + off, 188));
        if (!pkt) continue;
        for (auto d = mpe.push_ts_packet(*pkt); d; d = mpe.pop_datagram()) {
            const std::size_t len = std::size_t(d->data[2]) << 8 | d->data[3];
            ip.append(reinterpret_cast<const char*>(d->data.data()), std::min(len, d->data.size()));
        }
    }
    ASSERT_GT(ip.size(), 100'000u);
    const std::uint64_t bps = std::uint64_t(ip.size()) * 8 * sample->bps / (sample->ts.size() * 8);
    std::string faulty = random_bytes(1000, 1) + ip;
    faulty.insert(1000 + ip.size() / 2, random_bytes(100'000, 2));
    clean_and_faulty(ip, bps, faulty, bps, 101'000, true);
}

// The sample in 204-byte packets (16 bytes of parity after each) after 400 random bytes.
TEST(QStreamE2E, Ts204WithStrayBytesReceivesAsTheCleanStream) {
    const auto sample = bundled_sample();
    if (!sample) GTEST_SKIP() << "bundled sample not built";
    std::string ts204 = random_bytes(400, 3);
    for (std::size_t off = 0; off + 188 <= sample->ts.size(); off += 188) {
        ts204.append(sample->ts, off, 188);
        ts204.append(16, '\x5a');
    }
    clean_and_faulty(sample->ts, sample->bps, ts204, sample->bps * 204 / 188, 400, false);
}

TEST(QStreamE2E, ABoxThatNeverAnswersIsConnectingAndRemovedAtOnce) {
    SilentBox box;
    core::State state;
    testing::TestServer server(core::make_application(state));
    const core::ContextID c = state.start_cxt(server.ioc().get_executor(), "silent",
                                              core::Config{core::QStream{box.url()}, false},
                                              *core::make_params(100, 50, 120).params);
    ASSERT_TRUE(wait_until([&] { return box.accepted(); }, 10s));
    // Neither finished nor failed while the box says nothing.
    for (int i = 0; i < 3; ++i) {
        const json::value st = stats_of(server.port(), c);
        EXPECT_EQ(st.at("status"), json::value("Connecting")) << json::serialize(st);
        EXPECT_TRUE(st.at("error").is_null()) << json::serialize(st);
        std::this_thread::sleep_for(300ms);
    }
    const auto receiver = state.ctx(c)->packet_receiver;
    const auto asked = std::chrono::steady_clock::now();
    const auto removed = testing::post_json(server.port(), "/api/core/remove_ctx", "{\"ctx\":" + std::to_string(c) + "}");
    ASSERT_EQ(removed.status, 200u) << removed.body;
    EXPECT_EQ(testing::get(server.port(), "/api/core/get_all_ctx").body, "[]");
    ASSERT_TRUE(wait_until([&] { return box.closed() && receiver.finished(); }, 5s)) << "the attempt goes on";
    EXPECT_LT(box.closed_at() - asked, 1s);
    state.stop_all();
}

}  // namespace
}  // namespace skerrow::qstream_e2e
