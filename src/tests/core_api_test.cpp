// The /core routes and the OpenAPI document, through the real server on loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "src/core/api.hpp"
#include "src/core/shell.hpp"
#include "src/core/webapp.hpp"
#include "src/tests/http_testclient.hpp"

namespace skerrow::core {
namespace {

using boost::beast::http::verb;
using testing::Reply;

std::string create_body(const std::string& inputs, const std::string& extra = {}) {
    return R"({"name":"ctx",)" + inputs + R"("enable_loop":true,"average_time_window_ms":100,"sample_rate":50,)" +
           extra + R"("max_storage_duration_s":120})";
}

class PickOnce : public FilePicker {
public:
    std::optional<std::filesystem::path> answer;
    std::vector<Filter> asked;
    boost::asio::awaitable<std::optional<std::filesystem::path>> pick_file(Filter f) override {
        asked.push_back(f);
        co_return answer;
    }
};

class CoreApiTest : public ::testing::Test {
protected:
    State state;
    std::shared_ptr<PickOnce> picker = std::make_shared<PickOnce>();
    testing::TestServer server{make_application(state, AppServices{picker})};
    unsigned short port() { return server.port(); }
    Reply create(const std::string& body) { return testing::post_json(port(), "/api/core/create_ctx", body); }
    std::string all() { return testing::get(port(), "/api/core/get_all_ctx").body; }
};

TEST_F(CoreApiTest, Version) {
    Reply r = testing::get(port(), "/api/core/version");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("cache-control"), "no-cache");
    EXPECT_EQ(r.body, R"({"version":"1.0.32"})");
}

TEST_F(CoreApiTest, CreateListRemove) {
    EXPECT_EQ(all(), "[]");
    Reply c0 = create(create_body(R"("pcap_file":"/cap.pcap",)"));
    EXPECT_EQ(c0.status, 200u);
    EXPECT_EQ(c0.header("content-type"), "application/json");
    EXPECT_EQ(c0.body, "0");
    EXPECT_EQ(create(create_body(R"("qstream_uri":"http://box",)")).body, "1");
    EXPECT_EQ(all(),
              R"([{"id":0,"name":"ctx","device_name":null,"file":"/cap.pcap","ts_bitrate":null,"enable_loop":true,)"
              R"("average_time_window_ms":100,"sample_rate_ms":50,"max_storage_duration_s":120},)"
              R"({"id":1,"name":"ctx","device_name":null,"file":"http://box","ts_bitrate":null,"enable_loop":true,)"
              R"("average_time_window_ms":100,"sample_rate_ms":50,"max_storage_duration_s":120}])");
    for (int i = 0; i < 2; ++i) {
        Reply rm = testing::post_json(port(), "/api/core/remove_ctx", R"({"ctx":0,"other":"ignored"})");
        EXPECT_EQ(rm.status, 200u);
        EXPECT_EQ(rm.header("content-type"), "application/json");
        EXPECT_EQ(rm.body, "true");
    }
    EXPECT_EQ(testing::post_json(port(), "/api/core/remove_ctx", R"({"ctx":99})").body, "true");
    EXPECT_EQ(state.all_ctx().size(), 1u);
    EXPECT_TRUE(state.ctx(1).has_value());
}

TEST_F(CoreApiTest, InputChoice) {
    struct Case {
        std::string inputs;
        const char* file;        // nullptr: null
        const char* ts_bitrate;  // JSON text
        const char* device;      // nullptr: null
    } cases[] = {
        {R"("pcap_file":"/p.pcap","ts_file":"/t.ts","ts_bitrate":0,)", "/p.pcap", "null", nullptr},
        {R"("ts_file":"/t.ts",)", "/t.ts", "50000000", nullptr},
        {R"("ts_file":"/t.ts","ts_bitrate":null,)", "/t.ts", "50000000", nullptr},
        {R"("ts_file":"/t.ts","ts_bitrate":20000000,"qstream_uri":"http://q",)", "/t.ts", "20000000", nullptr},
        {R"("qstream_uri":"http://q","device_name":"eth0",)", "http://q", "null", nullptr},
        {R"("device_name":"eth0",)", nullptr, "null", "eth0"},
        {R"("pcap_file":null,"device_name":"eth0","unknown":[1,{"x":2}],)", nullptr, "null", "eth0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs);
        Reply r = create(create_body(c.inputs));
        ASSERT_EQ(r.status, 200u) << r.body;
        auto id = static_cast<ContextID>(std::stoul(r.body));
        auto ctx = state.ctx(id);
        ASSERT_TRUE(ctx);
        const std::string json = to_json(ctx->info());
        const std::string file = c.file ? std::string("\"") + c.file + "\"" : "null";
        const std::string device = c.device ? std::string("\"") + c.device + "\"" : "null";
        EXPECT_NE(json.find("\"file\":" + file + ","), std::string::npos) << json;
        EXPECT_NE(json.find("\"ts_bitrate\":" + std::string(c.ts_bitrate) + ","), std::string::npos) << json;
        EXPECT_NE(json.find("\"device_name\":" + device + ","), std::string::npos) << json;
    }
}

TEST_F(CoreApiTest, RefusalsTakeNoContextNumber) {
    struct Case {
        std::string body;
        unsigned status;
        std::string text;  // whole body, or its beginning when it ends with "…"
    } cases[] = {
        {create_body(""), 400, "No input specified"},
        {create_body(R"("pcap_file":null,"ts_file":null,"qstream_uri":null,"device_name":null,)"), 400,
         "No input specified"},
        {create_body(R"("ts_file":"/t.ts","ts_bitrate":0,)"), 400, "ts_bitrate must be from 1 to 1000000000 bit/s, not 0"},
        {create_body(R"("ts_file":"/t.ts","ts_bitrate":9223372036854775807,)"), 400,
         "ts_bitrate must be from 1 to 1000000000 bit/s, not 9223372036854775807"},
        {R"({"name":"n","pcap_file":"/p","enable_loop":true,"average_time_window_ms":600001,"sample_rate":50,"max_storage_duration_s":1})",
         400, "average_time_window_ms must be from 1 to 600000 ms, not 600001"},
        {R"({"name":"n","pcap_file":"/p","enable_loop":true,"average_time_window_ms":100,"sample_rate":4294967295,"max_storage_duration_s":1})",
         400, "sample_rate must be from 1 to 600000 ms, not 4294967295"},
        {R"({"name":"n","pcap_file":"/p","enable_loop":true,"average_time_window_ms":100,"sample_rate":50,"max_storage_duration_s":604801})",
         400, "max_storage_duration_s must be from 0 to 604800 s, not 604801"},
        {R"({"name":"n","pcap_file":"/p","enable_loop":true,"average_time_window_ms":100,"sample_rate":0,"max_storage_duration_s":1})",
         400, "sample_rate must be from 1 to 600000 ms, not 0"},
        {R"({"name":"n","pcap_file":"/p","enable_loop":true,"average_time_window_ms":0,"sample_rate":5,"max_storage_duration_s":1})",
         400, "average_time_window_ms must be from 1 to 600000 ms, not 0"},
        {R"({"pcap_file":"/p","enable_loop":true,"average_time_window_ms":100,"sample_rate":50,"max_storage_duration_s":1})",
         400, "Json deserialize error: missing field `name`…"},
        {R"({"pcap_file":"/p"})", 400, "Json deserialize error: missing field `name`…"},
        {R"({"name":"n","pcap_file":"/p"})", 400, "Json deserialize error: missing field `enable_loop`…"},
        {create_body(R"("pcap_file":"/p",)", R"("average_time_window_ms":4294967296,)"), 400,
         "Json deserialize error: duplicate field `average_time_window_ms`…"},
        {R"({"name":"n","pcap_file":"/p","enable_loop":true,"average_time_window_ms":4294967296,"sample_rate":50,"max_storage_duration_s":1})",
         400, "Json deserialize error: invalid value: integer `4294967296`, expected u32…"},
        {R"({"name":"n","pcap_file":"/p","enable_loop":true,"average_time_window_ms":-1,"sample_rate":50,"max_storage_duration_s":1})",
         400, "Json deserialize error: invalid value: integer `-1`, expected u32…"},
        {R"({"name":5,"pcap_file":"/p","enable_loop":true,"average_time_window_ms":1,"sample_rate":50,"max_storage_duration_s":1})",
         400, "Json deserialize error: invalid type: integer `5`, expected a string…"},
        {"", 400, "Json deserialize error: …"},
        {"[", 400, "Json deserialize error: …"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Reply r = create(c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        const std::string ellipsis = "…";
        if (c.text.size() >= ellipsis.size() && c.text.compare(c.text.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
            EXPECT_EQ(r.body.rfind(c.text.substr(0, c.text.size() - ellipsis.size()), 0), 0u) << r.body;
        } else {
            EXPECT_EQ(r.body, c.text);
        }
    }
    EXPECT_TRUE(state.all_ctx().empty());
    EXPECT_EQ(create(create_body(R"("pcap_file":"/p",)")).body, "0");
}

TEST_F(CoreApiTest, RemoveBodyRules) {
    EXPECT_EQ(testing::post_json(port(), "/api/core/remove_ctx", "{}").body.rfind(
                  "Json deserialize error: missing field `ctx`", 0),
              0u);
    EXPECT_EQ(testing::post_json(port(), "/api/core/remove_ctx", R"({"ctx":1,"ctx":2})").body.rfind(
                  "Json deserialize error: duplicate field `ctx`", 0),
              0u);
    Reply r = testing::Client(port()).request(verb::post, "/api/core/remove_ctx", R"({"ctx":1})",
                                              {{"Content-Type", "text/plain"}});
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, "Content type error");
}

TEST_F(CoreApiTest, FilePickers) {
    Reply none = testing::get(port(), "/api/core/pick_pcap");
    EXPECT_EQ(none.status, 200u);
    EXPECT_EQ(none.header("content-type"), "application/json");
    EXPECT_EQ(none.body, "null");
    picker->answer = std::filesystem::path("/captures/a \"b\".ts");
    EXPECT_EQ(testing::get(port(), "/api/core/pick_ts").body, R"("/captures/a \"b\".ts")");
    picker->answer = std::filesystem::path(std::string("/bad\xff.pcap"));
    EXPECT_EQ(testing::get(port(), "/api/core/pick_pcap").body, "null");
    ASSERT_EQ(picker->asked.size(), 3u);
    EXPECT_EQ(picker->asked[0].name, "pcap");
    EXPECT_EQ(picker->asked[0].extensions, (std::vector<std::string>{"cap", "pcap"}));
    EXPECT_EQ(picker->asked[1].name, "ts");
    EXPECT_EQ(picker->asked[1].extensions, (std::vector<std::string>{"ts"}));
}

TEST_F(CoreApiTest, NoDesktopPicksNothing) {
    State s;
    testing::TestServer plain(make_application(s));
    EXPECT_EQ(testing::get(plain.port(), "/api/core/pick_ts").body, "null");
}

boost::json::value served_document(unsigned short port) {
    Reply r = testing::get(port, "/api-docs/openapi.json");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("cache-control"), "no-cache");
    return boost::json::parse(r.body);
}

TEST_F(CoreApiTest, OpenApiDocument) {
    const boost::json::value doc = served_document(port());
    EXPECT_EQ(std::string_view(doc.at("openapi").as_string()), "3.1.0");
    EXPECT_EQ(boost::json::serialize(doc.at("info")),
              R"({"title":"Skerrow","description":"API for Skerrow","license":{"name":""},"version":"1.0.32"})");
    EXPECT_EQ(boost::json::serialize(doc.at("tags")), R"([{"name":"Skerrow","description":"Skerrow API"}])");
    const auto& schemas = doc.at("components").at("schemas").as_object();
    EXPECT_EQ(boost::json::serialize(schemas.at("DvbNipChangedEvent")),
              R"({"type":"string","enum":["nodeAdded","nodeRemoved"]})");
    EXPECT_EQ(boost::json::serialize(schemas.at("ContextID")),
              R"({"type":"object","required":["ctx"],"properties":{"ctx":{"type":"integer","format":"int32","minimum":0}}})");
    const auto& ic = schemas.at("InputCreateContext").as_object();
    EXPECT_EQ(boost::json::serialize(ic.at("required")),
              R"(["name","enable_loop","average_time_window_ms","sample_rate","max_storage_duration_s"])");
    // The numbers' ranges, which the handler enforces.
    EXPECT_EQ(boost::json::serialize(ic.at("properties").at("ts_bitrate")),
              R"({"type":["integer","null"],"format":"int64","minimum":1,"maximum":1000000000})");
    EXPECT_EQ(boost::json::serialize(ic.at("properties").at("average_time_window_ms")),
              R"({"type":"integer","format":"int32","minimum":1,"maximum":600000})");
    EXPECT_EQ(boost::json::serialize(ic.at("properties").at("sample_rate")),
              R"({"type":"integer","format":"int32","minimum":1,"maximum":600000})");
    EXPECT_EQ(boost::json::serialize(ic.at("properties").at("max_storage_duration_s")),
              R"({"type":"integer","format":"int32","minimum":0,"maximum":604800})");
    EXPECT_TRUE(schemas.contains("Version"));
    EXPECT_TRUE(schemas.contains("ContextInfo"));

    const auto& paths = doc.at("paths").as_object();
    std::vector<std::string> keys;
    for (const auto& kv : paths) keys.emplace_back(kv.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_FALSE(paths.contains("/ws"));
    EXPECT_FALSE(paths.contains("/api-docs/openapi.json"));
    std::vector<std::string> schema_keys;
    for (const auto& kv : schemas) schema_keys.emplace_back(kv.key());
    EXPECT_TRUE(std::is_sorted(schema_keys.begin(), schema_keys.end()));

    // The content types are those the server answers: JSON for the four routes that the web page
    // reads as JSON, plain text for every error.
    const auto& create = paths.at("/api/core/create_ctx").at("post").as_object();
    EXPECT_EQ(boost::json::serialize(create.at("requestBody")),
              R"({"content":{"application/json":{"schema":{"$ref":"#/components/schemas/InputCreateContext"}}},"required":true})");
    EXPECT_EQ(boost::json::serialize(create.at("responses").at("200")),
              R"({"description":"Create a context","content":{"application/json":{"schema":{"type":"integer",)"
              R"("format":"int32","minimum":0}}}})");
    for (const char* status : {"400", "413"}) {
        EXPECT_EQ(boost::json::serialize(create.at("responses").at(status).at("content")),
                  R"({"text/plain":{"schema":{"type":"string"}}})")
            << status;
    }
    EXPECT_EQ(boost::json::serialize(paths.at("/api/core/get_all_ctx")),
              R"({"get":{"operationId":"get_all_ctx","responses":{"200":{"description":"List all context",)"
              R"("content":{"application/json":{"schema":{"type":"array","items":{"$ref":"#/components/schemas/ContextInfo"}}}}}}}})");
    struct Op {
        const char* path;
        const char* method;
        const char* description;
        const char* content_type;
        const char* schema;
        std::size_t answers;  // a JSON body adds 400 and 413
    } ops[] = {
        {"/api/core/remove_ctx", "post", "Remove a context", "application/json", R"({"type":"boolean"})", 3},
        {"/api/core/pick_pcap", "get", "Get path to a pcap file", "application/json", R"({"type":["string","null"]})", 1},
        {"/api/core/pick_ts", "get", "Get path to a TS file", "application/json", R"({"type":["string","null"]})", 1},
        {"/api/core/version", "get", "Get Server version", "application/json", R"({"$ref":"#/components/schemas/Version"})", 1},
    };
    for (const auto& o : ops) {
        SCOPED_TRACE(o.path);
        const auto& op = paths.at(o.path).at(o.method).as_object();
        EXPECT_EQ(std::string_view(op.at("operationId").as_string()), std::string_view(o.path).substr(10));
        EXPECT_FALSE(op.contains("tags") || op.contains("summary") || op.contains("description") || op.contains("parameters"));
        const auto& resp = op.at("responses").as_object();
        ASSERT_EQ(resp.size(), o.answers);
        EXPECT_EQ(std::string_view(resp.at("200").at("description").as_string()), o.description);
        EXPECT_EQ(boost::json::serialize(resp.at("200").at("content").at(o.content_type).at("schema")), o.schema);
    }
}

TEST_F(CoreApiTest, SavedDocumentEqualsServedDocument) {
    // One file per process: runs of the suite in parallel must not share it.
    const auto path = std::filesystem::path(SKERROW_BINARY_DIR) /
                      ("core_api_test_openapi." + std::to_string(::getpid()) + ".json");
    ASSERT_TRUE(save_openapi_json(state, path).ok());
    std::ifstream f(path, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    const std::string saved = text.str();
    std::filesystem::remove(path);
    EXPECT_EQ(boost::json::parse(saved), served_document(port()));
    EXPECT_EQ(saved.rfind("{\n  \"openapi\": \"3.1.0\",\n  \"info\": {\n    \"title\": \"Skerrow\",", 0), 0u) << saved.substr(0, 80);
    EXPECT_NE(saved.back(), '\n');

    auto bad = save_openapi_json(state, "/nonexistent-dir/x/openapi.json");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message.rfind("Failed to write OpenAPI JSON: ", 0), 0u) << bad.error().message;
}

TEST_F(CoreApiTest, EveryAnswerCarriesTheLayers) {
    // The program's own page: "http://" and the Host it asked.
    const std::string own = "http://127.0.0.1:" + std::to_string(port());
    const std::vector<std::pair<std::string, std::string>> origin = {{"Host", own.substr(7)}, {"Origin", own}};
    std::vector<Reply> replies = {
        testing::get(port(), "/api/core/version", origin),
        testing::get(port(), "/api/core/nothing", origin),
        testing::get(port(), "/api-docs/openapi.json", origin),
        testing::post_json(port(), "/api/core/create_ctx", "{", origin),
        testing::post_json(port(), "/api/core/create_ctx", create_body(""), origin),
        testing::Client(port()).request(verb::options, "/api/core/create_ctx", {},
                                        {{"Host", own.substr(7)}, {"Origin", own}, {"Access-Control-Request-Method", "POST"},
                                         {"Access-Control-Request-Headers", "content-type"}}),
    };
    for (const auto& r : replies) {
        SCOPED_TRACE(r.status);
        EXPECT_EQ(r.header("cache-control"), "no-cache");
        EXPECT_EQ(r.header("access-control-allow-origin"), own);
    }
    EXPECT_EQ(replies[1].status, 404u);
    EXPECT_EQ(replies[1].body, "");
    EXPECT_EQ(replies[5].status, 200u);

    // A page of another site may not create or remove contexts: its preflight is refused and no
    // answer carries a permission for it.
    Reply pre = testing::Client(port()).request(verb::options, "/api/core/create_ctx", {},
                                                {{"Host", own.substr(7)}, {"Origin", "http://ui.example"},
                                                 {"Access-Control-Request-Method", "POST"},
                                                 {"Access-Control-Request-Headers", "content-type"}});
    EXPECT_EQ(pre.status, 400u);
    EXPECT_EQ(pre.body, "Origin is not allowed to make this request.");
    EXPECT_FALSE(pre.has("access-control-allow-origin"));
    EXPECT_FALSE(testing::get(port(), "/api/core/get_all_ctx", {{"Host", own.substr(7)}, {"Origin", "http://ui.example"}})
                     .has("access-control-allow-origin"));
}

}  // namespace
}  // namespace skerrow::core
