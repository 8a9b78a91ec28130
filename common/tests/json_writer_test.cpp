/*
 * Pins the exact text the JSON writer produces, so a change in spacing, number format or escaping
 * shows up as a failed string comparison. The number and string helpers are checked through tables
 * of input and expected text. The writer itself is driven by nested begin and end calls, with
 * `key` naming the value or container that follows it and `str` giving the result once the
 * outermost one is closed.
 */
#include "common/src/json_writer.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

struct F64Case {
    double v;
    const char* text;
};

TEST(JsonWriter, F64ShortestWithPointZero) {
    // The rows on both sides of a switch to exponent form matter most: 1e15 is still written out
    // while 1e16 is not, and 0.00001 is written out while 0.000001 becomes 1e-6. NaN and the
    // infinities have no JSON number, so they become null.
    const F64Case cases[] = {
        {13.0, "13.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {100.0, "100.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.2345678901234568e17, "1.2345678901234568e17"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::json_f64(c.v), c.text) << c.text;
}

struct F32Case {
    float v;
    const char* text;
};

TEST(JsonWriter, F32ShortestForFloat) {
    // A float has its own limits: 1e12 is written out and 1e13 is not, and 1e-6 stays plain where
    // a double already has an exponent. Widening 0.1f to double first would give
    // 0.10000000149011612.
    const F32Case cases[] = {
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {13.0f, "13.0"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {3.4028235e38f, "3.4028235e38"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::json_f32(c.v), c.text) << c.text;
}

TEST(JsonWriter, StringEscapes) {
    // The control-character row passes a length of 4, since a plain literal would end at its
    // leading NUL. The last row is a four-byte character cut after three bytes, and it yields one
    // replacement, not three.
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"/<>", R"("/<>")"},
        // Bytes that are not UTF-8 cannot be written raw into JSON: replaced by U+FFFD.
        {"a\xFFz", "\"a\xEF\xBF\xBDz\""},
        {"\xF0\x9F\x98", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(common::json_string(c.in), c.out);
}

TEST(JsonWriter, CompactKeepsKeyOrder) {
    common::JsonWriter w;
    w.begin_object();
    w.field("z", 1);
    w.field("a", "x");
    w.key("list");
    w.begin_array();
    w.value(true);
    w.null();
    w.value(std::uint64_t{18446744073709551615u});
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal
    // before the minus is applied.
    w.value(std::int64_t{-9223372036854775807 - 1});
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.field("f", 13.0);
    w.field("g", 0.1f);
    w.field("opt", std::optional<int>());
    w.key("raw");
    w.raw(R"({"k":[1]})");
    w.end_object();
    EXPECT_TRUE(w.complete());
    EXPECT_EQ(w.str(),
              R"({"z":1,"a":"x","list":[true,null,18446744073709551615,-9223372036854775808,{},[]],)"
              R"("f":13.0,"g":0.1,"opt":null,"raw":{"k":[1]}})");
}

TEST(JsonWriter, U128AndSmallIntegers) {
    common::JsonWriter w;
    w.begin_array();
    w.value(~static_cast<unsigned __int128>(0));
    w.value(static_cast<unsigned __int128>(0));
    // Both 8-bit types are character types in C++, so they must come out as numbers and not as
    // characters.
    w.value(std::uint8_t{255});
    w.value(std::int8_t{-128});
    w.value(static_cast<unsigned short>(65535));
    w.end_array();
    EXPECT_EQ(w.str(), "[340282366920938463463374607431768211455,0,255,-128,65535]");
}

TEST(JsonWriter, PrettyLikeTwoSpaceIndent) {
    common::JsonWriter w(true);
    w.begin_object();
    w.field("a", 1);
    w.key("b");
    w.begin_array();
    w.value(1);
    w.begin_object();
    w.field("c", false);
    w.end_object();
    w.end_array();
    w.key("e");
    w.begin_object();
    w.end_object();
    w.key("f");
    w.begin_array();
    w.end_array();
    w.end_object();
    EXPECT_EQ(w.str(),
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [\n"
              "    1,\n"
              "    {\n"
              "      \"c\": false\n"
              "    }\n"
              "  ],\n"
              "  \"e\": {},\n"
              "  \"f\": []\n"
              "}");
}

TEST(JsonWriter, TopLevelScalarAndEmptyContainers) {
    common::JsonWriter s;
    s.value("nodeAdded");
    EXPECT_EQ(s.str(), R"("nodeAdded")");
    common::JsonWriter o(true);
    o.begin_object();
    o.end_object();
    EXPECT_EQ(o.str(), "{}");
}

}  // namespace
