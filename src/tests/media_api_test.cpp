// The /media routes over a real server and real contexts: body reading, the answers for unknown
// contexts and manifests, and 503 when the CMAF manager cannot take the query.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "src/media/api.hpp"
#include "src/media/cmafmanager.hpp"
#include "src/tests/http_testclient.hpp"

namespace skerrow::media {
namespace {

using skerrow::testing::post_json;

class MediaApi : public ::testing::Test {
protected:
    MediaApi() {
        auto router = std::make_shared<http::Router>();
        router->api().mount(api::service(state_));
        server_ = std::make_unique<skerrow::testing::TestServer>(router);
        const core::Config input{core::PCAPFile{"/nonexistent/media-api.pcap"}, false};
        const auto params = *core::make_params(100, 50, 120).params;
        live_ = state_.start_cxt(server_->ioc().get_executor(), "live", input, params);
        // This context's actors run on an io_context nobody runs: its CMAF manager never drains.
        stalled_ = state_.start_cxt(idle_.get_executor(), "stalled", input, params);
    }
    ~MediaApi() override {
        state_.stop_all();
        server_.reset();
    }
    skerrow::testing::Reply post(const std::string& route, const std::string& body) {
        return post_json(server_->port(), "/api/media/" + route, body);
    }
    std::string body(core::ContextID ctx, const std::string& rest) {
        return "{\"ctx\":" + std::to_string(ctx) + "," + rest + "}";
    }

    boost::asio::io_context idle_;
    core::State state_;
    std::unique_ptr<skerrow::testing::TestServer> server_;
    core::ContextID live_ = 0, stalled_ = 0;
};

TEST_F(MediaApi, Answers) {
    const std::string loc = "\"content_location\":\"http://dvb.gw/live/manifest.mpd\"";
    auto unknown = post("get_cmaf_description", body(4000, loc));
    EXPECT_EQ(unknown.status, 404u);
    EXPECT_EQ(unknown.body, "Context not found");
    EXPECT_EQ(post("get_cmaf_description_range", body(4000, loc + ",\"start_time\":\"2026-01-01T00:00:00Z\"")).status,
              404u);

    // A manifest nobody announced: nothing, with an extra key ignored and the array form read.
    auto latest = post("get_cmaf_description", body(live_, loc + ",\"extra\":{}"));
    ASSERT_EQ(latest.status, 200u) << latest.body;
    EXPECT_EQ(latest.header("content-type"), "application/json");
    EXPECT_EQ(latest.body, "null");
    auto array = post("get_cmaf_description", "[" + std::to_string(live_) + ",\"http://dvb.gw/a.mpd\"]");
    EXPECT_EQ(array.body, "null");
    auto range = post("get_cmaf_description_range", body(live_, loc + ",\"start_time\":\"2026-01-01T00:00:00Z\""));
    ASSERT_EQ(range.status, 200u) << range.body;
    EXPECT_EQ(range.body, "[]");
    auto ranged = post("get_cmaf_description_range",
                       body(live_, loc + ",\"start_time\":\"2026-01-01T00:00:00+01:00\",\"end_time\":null"));
    EXPECT_EQ(ranged.body, "[]");
    // The manifests followed: none yet.
    EXPECT_EQ(post("get_manifests", "{\"ctx\":4000}").status, 404u);
    auto followed = post("get_manifests", "{\"ctx\":" + std::to_string(live_) + "}");
    ASSERT_EQ(followed.status, 200u) << followed.body;
    EXPECT_EQ(followed.body, "[]");
}

TEST_F(MediaApi, RefusedBodies) {
    const std::pair<const char*, const char*> cases[] = {
        {"get_cmaf_description", R"({"ctx":0,"ctx":0,"content_location":"a"})"},
        {"get_cmaf_description", R"({"content_location":"a"})"},
        {"get_cmaf_description", R"({"ctx":-1,"content_location":"a"})"},
        {"get_cmaf_description_range", R"({"ctx":0,"content_location":"a"})"},
        {"get_cmaf_description_range", R"({"ctx":0,"content_location":"a","start_time":"yesterday"})"},
        {"get_cmaf_description_range", R"({"ctx":0,"content_location":"a","start_time":"2026-01-01T00:00:00Z","end_time":3})"},
    };
    for (const auto& [route, b] : cases) {
        auto r = post(route, b);
        EXPECT_EQ(r.status, 400u) << b;
        EXPECT_TRUE(r.body.starts_with("Json deserialize error: ")) << r.body;
    }
    EXPECT_NE(post("get_cmaf_description", R"({"ctx":0,"ctx":0,"content_location":"a"})").body.find("duplicate field `ctx`"),
              std::string::npos);
}

TEST_F(MediaApi, AManagerThatCannotTakeTheQueryIs503) {
    auto ctx = *state_.ctx(stalled_);
    while (ctx.cmaf.try_post(cmafmanager::FileReceived{"http://dvb.gw/x", {}})) {
    }
    const std::string loc = "\"content_location\":\"http://dvb.gw/live/manifest.mpd\"";
    for (const auto& [route, rest] : {std::pair<std::string, std::string>{"get_cmaf_description", loc},
                                      {"get_cmaf_description_range", loc + ",\"start_time\":\"2026-01-01T00:00:00Z\""},
                                      {"get_manifests", "\"x\":0"}}) {
        auto r = post(route, body(stalled_, rest));
        EXPECT_EQ(r.status, 503u) << route;
        EXPECT_EQ(r.body, "CMAF manager unavailable: CMAF manager queue full or closed");
    }
}

}  // namespace
}  // namespace skerrow::media
