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
