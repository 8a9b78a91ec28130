// The stream box input against a local HTTP server that plays the box.
// The bundled TS sample served with stray bytes before its first packet (a box joined
// mid-packet) gives the same tree and files as the aligned stream.
// A box that accepts the connection but never answers: the context reads as connecting, and
// removing it ends the attempt and closes the connection at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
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
// until it is dropped.
class PacedBox {
public:
    PacedBox(std::string body, std::uint64_t bps)
        : body_(std::move(body)), bps_(bps), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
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
