#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <functional>
#include <thread>

#include "common/src/json_writer.hpp"
#include "src/core/webapp.hpp"
#include "src/http/body.hpp"
#include "src/receiver/api.hpp"
#include "src/tests/http_testclient.hpp"
#include "src/tests/receiver_fixtures.hpp"

namespace skerrow::receiver {
namespace {

http::Response call(const http::Scope& scope, const std::string& path, std::string body, std::string query = {}) {
    for (const auto& r : scope.routes) {
        if (r.path != path) continue;
        http::Request req;
        req.method = r.method;
        req.path = "/api/receiver" + path;
        req.query = std::move(query);
        req.body = std::move(body);
        boost::asio::io_context io;
        auto f = boost::asio::co_spawn(io, r.handler(std::move(req)), boost::asio::use_future);
        io.run();
        return f.get();
    }
    ADD_FAILURE() << "no route " << path;
    return http::Response::empty(500);
}

TEST(ReceiverApi, GetStatsAndListDevices) {
    PacketReaderInfo info;
    info.filesize = 1880;
    info.position = 376;
    info.status = PackerReaderStatus::Running;
    auto scope = api::service([info](core::ContextID id) -> std::optional<PacketReaderInfo> {
        if (id != 3) return std::nullopt;
        return info;
    });
    EXPECT_EQ(scope.prefix, "/receiver");
    ASSERT_EQ(scope.routes.size(), 2u);
    EXPECT_EQ(scope.routes[0].path, "/get_stats");
    EXPECT_EQ(scope.routes[1].path, "/list_devices");

    auto ok = call(scope, "/get_stats", R"({"ctx":3})");
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, to_json(info));
    EXPECT_EQ(ok.headers.get("Content-Type"), "application/json");

    auto missing = call(scope, "/get_stats", R"({"ctx":999})");
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, "Context not found");

    auto bad = call(scope, "/get_stats", R"({"cx":3})");
    EXPECT_EQ(bad.status, 400u);

    // The body names the context; a query ctx beside it must name the same one.
    struct QueryCase {
        const char* query;
        unsigned status;
        const char* body;  // the answer's start
    };
    const QueryCase queries[] = {
        {"ctx=3", 200, "{"},
        {"other=1", 200, "{"},
        {"ctx=999", 400, "The query's ctx 999 differs from the body's ctx 3"},
        {"ctx=x", 400, "Query deserialize error: "},
        {"ctx=3&ctx=3", 400, "Query deserialize error: duplicate field `ctx`"},
    };
    for (const QueryCase& q : queries) {
        auto r = call(scope, "/get_stats", R"({"ctx":3})", q.query);
        EXPECT_EQ(r.status, q.status) << q.query;
        EXPECT_EQ(r.body.rfind(q.body, 0), 0u) << q.query << ": " << r.body;
    }
    // The query is no way around the body either: an unknown context in both is still 404.
    EXPECT_EQ(call(scope, "/get_stats", R"({"ctx":999})", "ctx=999").status, 404u);

    auto devices = call(scope, "/list_devices", "");
    EXPECT_EQ(devices.status, 200u);
    EXPECT_EQ(devices.body, "[]");
    ASSERT_TRUE(scope.routes[0].doc.has_value());
    EXPECT_EQ(scope.routes[0].doc->operation_id, "get_stats");
    EXPECT_EQ(scope.routes[0].doc->responses[0].description, "Get PCAP Receiver stats");
    // What the server reads: the body, required; the query's ctx, optional.
    ASSERT_TRUE(scope.routes[0].doc->request_body.has_value());
    ASSERT_EQ(scope.routes[0].doc->parameters.size(), 1u);
    EXPECT_EQ(scope.routes[0].doc->parameters[0].at("required"), false);
    EXPECT_EQ(scope.routes[1].doc->responses[0].description, "List of Network Devices available on the server");
}

// Inputs through the REST API as a user meets them: an input that cannot be read shows why
// beside its Error status, a capture cut inside its last record keeps looping, and an input
// without loop ends "Stopped" with its thread.
using testing::Bytes;
using testing::pcap_file;
using testing::TempFile;

class ReceiverInputsTest : public ::testing::Test {
protected:
    core::State state;
    skerrow::testing::TestServer server{core::make_application(state)};

    void TearDown() override { state.stop_all(); }

    // Creates a context on `input` (the JSON members naming it) and waits until its statistics
    // satisfy `done`; answers them.
    boost::json::object run(const std::string& input, bool loop,
                            const std::function<bool(const boost::json::object&)>& done) {
        const auto created = skerrow::testing::post_json(
            server.port(), "/api/core/create_ctx",
            R"({"name":"in",)" + input + R"(,"enable_loop":)" + (loop ? "true" : "false") +
                R"(,"average_time_window_ms":100,"sample_rate":50,"max_storage_duration_s":120})");
        EXPECT_EQ(created.status, 200u) << created.body;
        const std::string ctx = created.body;
        boost::json::object stats;
        for (int i = 0; i < 400; ++i) {
            const auto r = skerrow::testing::post_json(server.port(), "/api/receiver/get_stats", R"({"ctx":)" + ctx + "}");
            EXPECT_EQ(r.status, 200u) << r.body;
            stats = boost::json::parse(r.body).as_object();
            if (done(stats)) return stats;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ADD_FAILURE() << "statistics never reached the expected state: " << boost::json::serialize(stats);
        return stats;
    }
    static std::string json_path(const std::string& p) { return common::json_string(p); }
};

TEST_F(ReceiverInputsTest, InputsThatCannotBeReadSayWhy) {
    TempFile empty("empty.pcap", {});
    TempFile random("random.pcap", Bytes{0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce, 0x11, 0x22, 0x33, 0x44,
                                        0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x01});
    TempFile ng("ng.pcapng", Bytes{0x0a, 0x0d, 0x0d, 0x0a, 0x1c, 0, 0, 0, 0x4d, 0x3c, 0x2b, 0x1a, 1, 0, 0, 0,
                                   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x1c, 0, 0, 0});
    TempFile empty_ts("empty.ts", {});
    TempFile random_ts("random.ts", Bytes(188 * 4, 0x13));
    const struct {
        std::string input;
        const char* reason;
    } cases[] = {
        {R"("pcap_file":"/nonexistent/skerrow.pcap")", "No such file or directory"},
        {R"("pcap_file":)" + json_path(empty.path()), "Not a pcap file"},
        {R"("pcap_file":)" + json_path(random.path()), "Not a pcap file: unknown magic number"},
        {R"("pcap_file":)" + json_path(ng.path()), "editcap -F pcap"},
        {R"("ts_file":"/nonexistent/skerrow.ts","ts_bitrate":1504000)", "No such file or directory"},
        {R"("ts_file":)" + json_path(empty_ts.path()) + R"(,"ts_bitrate":1504000)", "holds no complete TS packet"},
        {R"("ts_file":)" + json_path(random_ts.path()) + R"(,"ts_bitrate":1504000)", "holds no complete TS packet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto stats = run(c.input, true, [](const boost::json::object& s) { return s.at("status") == "Error"; });
        ASSERT_TRUE(stats.at("error").is_string()) << boost::json::serialize(stats);
        EXPECT_NE(std::string_view(stats.at("error").as_string()).find(c.reason), std::string_view::npos)
            << boost::json::serialize(stats);
    }
}

TEST_F(ReceiverInputsTest, CaptureCutInsideItsLastRecordKeepsLooping) {
    Bytes file = pcap_file({{1, 0, Bytes(60, 1)}, {1, 1000, Bytes(60, 2)}, {1, 2000, Bytes(60, 3)}});
    file.resize(file.size() - 30);
    TempFile cut("cut.pcap", file);
    const auto stats = run(R"("pcap_file":)" + json_path(cut.path()), true, [](const boost::json::object& s) {
        return s.at("loop_count").is_int64() && s.at("loop_count").as_int64() >= 2;
    });
    EXPECT_EQ(stats.at("status"), "Running");
    EXPECT_TRUE(stats.at("error").is_null());
}

TEST_F(ReceiverInputsTest, InputsWithoutLoopEndStopped) {
    TempFile pcap("end.pcap", pcap_file({{1, 0, Bytes(60, 1)}, {1, 1000, Bytes(60, 2)}}));
    Bytes ts;
    for (int i = 0; i < 10; ++i) {
        Bytes packet(188, 0xff);  // null packets
        packet[0] = 0x47;
        packet[1] = 0x1f;
        packet[3] = 0x10;
        ts.insert(ts.end(), packet.begin(), packet.end());
    }
    TempFile tsfile("end.ts", ts);
    for (const std::string& input :
         {R"("pcap_file":)" + json_path(pcap.path()), R"("ts_file":)" + json_path(tsfile.path()) + R"(,"ts_bitrate":1504000)"}) {
        SCOPED_TRACE(input);
        const auto stats = run(input, false, [](const boost::json::object& s) { return s.at("status") == "Stopped"; });
        EXPECT_EQ(stats.at("position"), stats.at("filesize"));
        EXPECT_TRUE(stats.at("error").is_null());
    }
    // Their receive threads have ended.
    for (const auto& [id, c] : state.all_ctx()) {
        for (int i = 0; i < 200 && !c.packet_receiver.finished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(c.packet_receiver.finished()) << id;
    }
}

}  // namespace
}  // namespace skerrow::receiver
