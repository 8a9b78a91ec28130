#include "src/frontend.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace skerrow::frontend;

namespace {

const unsigned char kA[] = "alpha";
const unsigned char kB[] = "script";
const unsigned char kC[] = "index";
const EmbeddedFile kTable[] = {
    {"a.css", {}, std::nullopt, std::nullopt, {kA, 5}},
    {"assets/x-12345678.js", {}, std::nullopt, std::nullopt, {kB, 6}},
    {"index.html", {}, std::nullopt, std::nullopt, {kC, 5}},
};

std::string body(const EmbeddedAnswer& a) { return {a.body.begin(), a.body.end()}; }

}  // namespace

TEST(Frontend, LooksUpFilesByExactPath) {
    struct Case {
        const char* name;
        unsigned status;
        const char* type;
        const char* body;
    } cases[] = {
        {"index.html", 200, "text/html", "index"},
        {"assets/x-12345678.js", 200, "text/javascript", "script"},
        {"assets\\x-12345678.js", 200, "text/javascript", "script"},  // "\" read as "/"
        {"a.css", 200, "text/css", "alpha"},
        {"INDEX.HTML", 404, "", "404 Not Found"},
        {"niptree", 404, "", "404 Not Found"},
        {"", 404, "", "404 Not Found"},
    };
    for (const auto& c : cases) {
        auto a = handle_embedded_file(kTable, c.name);
        EXPECT_EQ(a.status, c.status) << c.name;
        EXPECT_EQ(a.content_type, c.type) << c.name;
        EXPECT_EQ(body(a), c.body) << c.name;
    }
}

TEST(Frontend, ContentTypeFromTheLastComponentsExtension) {
    EXPECT_EQ(mime_for("fonts/a.woff2"), "font/woff2");
    EXPECT_EQ(mime_for("fonts/a.woff"), "application/font-woff");
    EXPECT_EQ(mime_for("x.eot"), "application/vnd.ms-fontobject");
    EXPECT_EQ(mime_for("favicon.ico"), "image/x-icon");
    EXPECT_EQ(mime_for("v1.2/README"), "application/octet-stream");
    EXPECT_EQ(mime_for("file.unknownext"), "application/octet-stream");
}

TEST(Frontend, BuiltTablesAreSortedAndHoldTheEntryPages) {
    for (auto table : {web_files, swagger_files}) {
        for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].path, table[i].path);
    }
    ASSERT_NE(find(web_files, "index.html"), nullptr);
    EXPECT_FALSE(find(web_files, "index.html")->content.empty());
}

// The routes outside the API, through the real server.
#include "src/core/webapp.hpp"
#include "src/tests/http_testclient.hpp"

namespace skerrow::frontend {
namespace {

TEST(FrontendRoutes, IndexCatchAllAndDocumentationPage) {
    core::State state;
    testing::TestServer server{core::make_application(state)};
    const auto port = server.port();
    testing::Reply root = testing::get(port, "/");
    testing::Reply index = testing::get(port, "/index.html");
    EXPECT_EQ(root.status, 200u);
    EXPECT_EQ(root.header("content-type"), "text/html");
    EXPECT_EQ(root.header("cache-control"), "no-cache");
    EXPECT_EQ(root.body, index.body);
    EXPECT_EQ(root.body, std::string(reinterpret_cast<const char*>(find(web_files, "index.html")->content.data()),
                                     find(web_files, "index.html")->content.size()));
    // Page paths live after the "#": the server has no such file.
    for (const char* path : {"/niptree", "/INDEX.HTML", "/swagger-ui/nonexistent.js"}) {
        testing::Reply r = testing::get(port, path);
        EXPECT_EQ(r.status, 404u) << path;
        EXPECT_EQ(r.body, "404 Not Found") << path;
        EXPECT_FALSE(r.has("content-type")) << path;
    }
    // Paths that other routes claim never reach the catch-all.
    testing::Reply api = testing::get(port, "/api/nope");
    EXPECT_EQ(api.status, 404u);
    EXPECT_EQ(api.body, "");
    EXPECT_EQ(testing::get(port, "/api-docs/openapi.json").header("content-type"), "application/json");
    EXPECT_EQ(testing::get(port, "/ws?ctx=0").body.rfind("Failed to handle WebSocket request: ", 0), 0u);
    // The documentation page: "/swagger-ui" leads to "/swagger-ui/", where its index is served
    // (when the build embedded it).
    testing::Reply bare = testing::get(port, "/swagger-ui");
    EXPECT_EQ(bare.status, 308u);
    EXPECT_EQ(bare.header("location"), "/swagger-ui/");
    testing::Reply page = testing::get(port, "/swagger-ui/");
    if (find(swagger_files, "index.html")) {
        EXPECT_EQ(page.status, 200u);
        EXPECT_EQ(page.header("content-type"), "text/html");
        EXPECT_EQ(testing::get(port, "/swagger-ui/index.html").body, page.body);
    } else {
        EXPECT_EQ(page.status, 404u);
    }
}

}  // namespace
}  // namespace skerrow::frontend
