/*
 * These tests hold the JSON reader to exact error texts, including line and column, and to the
 * values it produces. They work on two levels: json::parse builds a tree that is inspected
 * directly, while json::read parses and then hands the root value to a lambda that converts it
 * through a Reader. Small local records and helper functions stand in for real request bodies.
 * Since whole messages are compared, a change in wording or in how columns are counted breaks many
 * rows at once.
 */
#include "common/src/json_reader.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace json = common::json;

// Returns the message, or the marker "<ok>" when parsing succeeds, so that an unexpected success
// shows up as a plain string mismatch. The kind is checked with EXPECT because ASSERT needs a
// function that returns void.
std::string parse_error(std::string_view text) {
    auto d = json::parse(text);
    if (d.ok()) return "<ok>";
    EXPECT_EQ(d.error().kind, common::IoErrorKind::InvalidData);
    return d.error().message;
}

TEST(JsonReader, SyntaxErrorsNameWhatAndWhere) {
    // Lines count from 1 and a newline resets the column. An unexpected character is reported at
    // its own column: in "[1,]" the bracket is the fourth. When the input ends too early, the
    // column is that of the last byte read, hence 0 for empty input. Leading zeros, comments and
    // trailing commas are all refused.
    struct Case {
        const char* in;
        const char* err;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":})", "expected value at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a":1} x)", "trailing characters at line 1 column 9"},
        {"1 2", "trailing characters at line 1 column 3"},
        {R"("ab)", "EOF while parsing a string at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"("a\qb")", "invalid escape at line 1 column 4"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"[nul]", "expected ident at line 1 column 5"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "invalid number at line 1 column 2"},
        {"[1.x]", "invalid number at line 1 column 4"},
        {"\n\n  [1,]", "trailing comma at line 3 column 6"},
        {"{\"a\":\n\"x\",\n}", "trailing comma at line 3 column 1"},
        {"/* c */ 1", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.in), c.err) << c.in;
}

TEST(JsonReader, DepthIsLimited) {
    const std::string deep(300, '[');
    // Searching backwards from position 0 tests for a prefix. The column is left out, so the limit
    // may lie anywhere from 100 up to below 300 nested arrays without breaking this test.
    EXPECT_EQ(parse_error(deep).rfind("recursion limit exceeded at line 1 column", 0), 0u) << parse_error(deep);
    std::string ok(100, '[');
    ok += std::string(100, ']');
    EXPECT_EQ(parse_error(ok), "<ok>");
}

TEST(JsonReader, TreeKeepsOrderDuplicatesAndNumberText) {
    auto d = json::parse(R"( {"b":1, "a":[true,null,"x\u00e9\n"], "b":-1.50e3, "big":123456789012345678901234567890} )");
    ASSERT_TRUE(d.ok()) << d.error().message;
    // A reference into the parsed document, so d has to stay alive while r is used.
    const json::Value& r = d->root();
    ASSERT_TRUE(r.is_object());
    ASSERT_EQ(r.children.size(), 4u);
    EXPECT_EQ(r.children[0].key, "b");
    EXPECT_EQ(r.children[1].key, "a");
    EXPECT_EQ(r.children[2].key, "b");
    EXPECT_EQ(r.children[2].value.text, "-1.50e3");
    // Thirty digits fit no 64-bit integer; the number survives because the tree stores its source
    // text and leaves conversion to the reader.
    EXPECT_EQ(r.children[3].value.text, "123456789012345678901234567890");
    const auto& arr = r.children[1].value.children;
    ASSERT_EQ(arr.size(), 3u);
    EXPECT_TRUE(arr[0].value.is_bool() && arr[0].value.boolean);
    EXPECT_TRUE(arr[1].value.is_null());
    EXPECT_EQ(arr[2].value.text, "x\xC3\xA9\n");
    // Comparing addresses proves that find returns the first "b" and not the later duplicate.
    EXPECT_EQ(r.find("b"), &r.children[0].value);
    EXPECT_EQ(r.find("zz"), nullptr);
}

struct ContextID {
    std::uint32_t ctx = 0;
};

common::Result<ContextID> read_ctx(std::string_view body) {
    // Static storage lets the lambdas use the table without capturing it.
    static constexpr json::Field fields[] = {{"ctx"}};
    return json::read<ContextID>(body, [](const json::Reader& r, const json::Value& v) {
        ContextID out;
        // The callback gets the index of the matched field and its value. With a single field the
        // index carries no information and is left unnamed. A failed conversion does not show
        // here; it comes out as the error of json::read.
        r.read_record(v, "ContextID", fields, [&](std::size_t, const json::Value& f) { out.ctx = r.as_int<std::uint32_t>(f); });
        return out;
    });
}

TEST(JsonReader, RecordErrorsLikeClientsSeeThem) {
    // A wrong scalar is reported at its last byte, an object or array at the byte before its
    // opening bracket, a duplicate at the closing quote of the second key, and a missing field at
    // the closing brace. An array fills fields by position, so [7] works. 4294967296 is an integer
    // too big for u32, an invalid value; 18446744073709551616 exceeds 64 bits, is taken as
    // floating point and becomes an invalid type. Members are read in order, so a bad first value
    // is reported before a later duplicate.
    struct Case {
        const char* in;
        const char* err;  // nullptr: reads ctx = 7
    } cases[] = {
        {R"({"ctx":7})", nullptr},
        {R"({"other":[1,{"x":2}],"ctx":7,"other":0})", nullptr},  // unknown keys ignored, even twice
        {"[7]", nullptr},
        {"{}", "missing field `ctx` at line 1 column 2"},
        {R"({"ctx":1,"ctx":2})", "duplicate field `ctx` at line 1 column 14"},
        {R"({"ctx":1, "ctx" :2})", "duplicate field `ctx` at line 1 column 16"},
        {R"({"ctx":"a","ctx":1})", "invalid type: string \"a\", expected u32 at line 1 column 10"},
        {R"({"ctx":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
        {R"({"ctx":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {R"({"ctx":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
        {R"({"ctx":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 10"},
        {R"({"ctx":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 9"},
        {R"({"ctx":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 27"},
        {R"({"ctx":null})", "invalid type: null, expected u32 at line 1 column 11"},
        {R"({"ctx":true})", "invalid type: boolean `true`, expected u32 at line 1 column 11"},
        {R"({"ctx": {}})", "invalid type: map, expected u32 at line 1 column 8"},
        {R"({"ctx":[1]})", "invalid type: sequence, expected u32 at line 1 column 7"},
        {"[]", "invalid length 0, expected struct ContextID with 1 element at line 1 column 2"},
        {"[1,2]", "trailing characters at line 1 column 4"},
        {R"("x")", "invalid type: string \"x\", expected struct ContextID at line 1 column 3"},
        {"5", "invalid type: integer `5`, expected struct ContextID at line 1 column 1"},
        {"null", "invalid type: null, expected struct ContextID at line 1 column 4"},
        {R"({"ctx":1e400})", "number out of range at line 1 column 12"},
    };
    for (const auto& c : cases) {
        auto r = read_ctx(c.in);
        // A null expectation marks a row that must succeed, so the message comparison below never
        // sees a null pointer.
        if (c.err == nullptr) {
            ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message;
            EXPECT_EQ(r->ctx, 7u) << c.in;
        } else {
            ASSERT_FALSE(r.ok()) << c.in;
            EXPECT_EQ(r.error().message, c.err) << c.in;
            EXPECT_EQ(r.error().kind, common::IoErrorKind::InvalidData);
        }
    }
}

struct Input {
    std::string name;
    bool enable_loop = false;
    std::uint32_t window = 0;
    // Empty both when the key is absent and when its value is null; a caller cannot tell the two
    // apart.
    std::optional<std::uint64_t> bps;
    std::optional<std::string> note;
};

common::Result<Input> read_input(std::string_view body) {
    // The position in this table is the index used by the switch below, so reordering one without
    // the other would fill the wrong members. A false second entry makes the field optional, and a
    // third entry is another accepted key. The table also sets which missing field is reported
    // first.
    static constexpr json::Field fields[] = {
        {"name"}, {"enable_loop"}, {"average_time_window_ms"}, {"bps", false}, {"note", false, "comment"}};
    return json::read<Input>(body, [](const json::Reader& r, const json::Value& v) {
        Input in;
        r.read_record(v, "Input", fields, [&](std::size_t i, const json::Value& f) {
            switch (i) {
                case 0: in.name = r.as_string(f); break;
                case 1: in.enable_loop = r.as_bool(f); break;
                case 2: in.window = r.as_int<std::uint32_t>(f); break;
                // The inner lambda runs for a value other than null and applies the usual type and
                // range checks; null leaves bps empty.
                case 3: in.bps = r.optional(f, [&](const json::Value& x) { return r.as_int<std::uint64_t>(x); }); break;
                case 4: in.note = r.optional(f, [&](const json::Value& x) { return r.as_string(x); }); break;
            }
        });
        return in;
    });
}

TEST(JsonReader, FirstMissingRequiredFieldInDeclarationOrder) {
    // Three required fields are at stake here and two are missing; name is reported because it is
    // declared first. Column 28 is the closing brace.
    EXPECT_EQ(read_input(R"({"average_time_window_ms":1})").error().message, "missing field `name` at line 1 column 28");
    EXPECT_EQ(read_input(R"({"name":"n"})").error().message, "missing field `enable_loop` at line 1 column 12");
    EXPECT_EQ(read_input("{\"name\":\"n\",\n\"enable_loop\":false\n}").error().message,
              "missing field `average_time_window_ms` at line 3 column 1");
    auto ok = read_input(R"({"name":"n","enable_loop":true,"average_time_window_ms":5,"bps":null,"comment":"c"})");
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(ok->bps, std::nullopt);  // null optional = absent
    EXPECT_EQ(ok->note, "c");          // alias
    // The alias counts as the same field, and the error uses the main name even though the second
    // key was written as "comment". It also comes before the complaint about the missing
    // enable_loop, because duplicates are found while members are still being read.
    EXPECT_EQ(read_input(R"({"name":"n","note":"a","comment":"b"})").error().message,
              "duplicate field `note` at line 1 column 32");
    EXPECT_EQ(read_input(R"({"name":1})").error().message, "invalid type: integer `1`, expected a string at line 1 column 9");
    EXPECT_EQ(read_input(R"({"name":"n","enable_loop":"yes"})").error().message,
              "invalid type: string \"yes\", expected a boolean at line 1 column 31");
    // In array form all five positions count, optional ones included, and the error sits at the
    // closing bracket.
    EXPECT_EQ(read_input("[\"n\",true]").error().message,
              "invalid length 2, expected struct Input with 5 elements at line 1 column 10");
}

// Reads one bare integer as T and folds the outcome into a string, either "ok" with the number or
// the error message, so that each range check fits on one line.
template <class T>
std::string int_result(std::string_view text) {
    auto r = json::read<T>(text, [](const json::Reader& rd, const json::Value& v) { return rd.as_int<T>(v); });
    if (!r.ok()) return r.error().message;
    // std::to_string has no overload for 128-bit integers, so those report just "ok". The branch
    // must be constexpr, or the call below would have to compile for them too.
    if constexpr (sizeof(T) == 16) {
        return "ok";
    } else {
        return "ok " + std::to_string(*r);
    }
}

TEST(JsonReader, IntegerRangesAreExact) {
    EXPECT_EQ(int_result<std::uint8_t>("255"), "ok 255");
    EXPECT_EQ(int_result<std::uint8_t>("256"), "invalid value: integer `256`, expected u8 at line 1 column 3");
    EXPECT_EQ(int_result<std::int8_t>("-128"), "ok -128");
    EXPECT_EQ(int_result<std::int8_t>("-129"), "invalid value: integer `-129`, expected i8 at line 1 column 4");
    EXPECT_EQ(int_result<std::uint16_t>("65535"), "ok 65535");
    EXPECT_EQ(int_result<std::int16_t>("32768"), "invalid value: integer `32768`, expected i16 at line 1 column 5");
    EXPECT_EQ(int_result<std::int32_t>("-2147483648"), "ok -2147483648");
    EXPECT_EQ(int_result<std::uint64_t>("18446744073709551615"), "ok 18446744073709551615");
    EXPECT_EQ(int_result<std::int64_t>("-9223372036854775808"), "ok -9223372036854775808");
    // 2^63 still fits an unsigned 64-bit integer, so it is an integer with a bad value. One below
    // the i64 minimum, checked next, fits neither 64-bit type and is therefore reported as
    // floating point.
    EXPECT_EQ(int_result<std::int64_t>("9223372036854775808"),
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
    EXPECT_EQ(int_result<std::int64_t>("-9223372036854775809"),
              "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20");
    EXPECT_EQ(int_result<std::uint64_t>("-5"), "invalid value: integer `-5`, expected u64 at line 1 column 2");

    using u128 = unsigned __int128;
    // Reads the largest u128, 2^128 - 1, without int_result, because that helper hides the value
    // of 128-bit types and the bits need checking here.
    auto r = json::read<u128>("340282366920938463463374607431768211455",
                              [](const json::Reader& rd, const json::Value& v) { return rd.as_int<u128>(v); });
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r == ~u128(0));
    // 128-bit targets report overflow as "number out of range", unlike the "invalid value" of
    // narrower types. A minus sign for an unsigned target gets the same text, placed at the sign:
    // column 2 in " -1", after the space.
    EXPECT_EQ(int_result<u128>("340282366920938463463374607431768211456"), "number out of range at line 1 column 39");
    EXPECT_EQ(int_result<u128>(" -1"), "number out of range at line 1 column 2");
    EXPECT_EQ(int_result<u128>("1.5"), "invalid type: floating point `1.5`, expected u128 at line 1 column 3");
    // The signed range is lopsided: -2^127 is accepted while +2^127, the same digits without the
    // sign, is one too many.
    EXPECT_EQ(int_result<__int128>("-170141183460469231731687303715884105728"), "ok");
    EXPECT_EQ(int_result<__int128>("170141183460469231731687303715884105728"), "number out of range at line 1 column 39");
}

TEST(JsonReader, FloatsFromTheirText) {
    auto f32 = json::read<float>("0.1", [](const json::Reader& r, const json::Value& v) { return r.as_f32(v); });
    ASSERT_TRUE(f32.ok());
    // Exact equality is intended: the result must be the float nearest to 0.1, the same one the
    // compiler picks for the literal.
    EXPECT_EQ(*f32, 0.1f);
    // An integer without a fraction is accepted for a floating-point target, whereas a number
    // inside quotes, tried below, is not converted.
    auto f64 = json::read<double>("-12", [](const json::Reader& r, const json::Value& v) { return r.as_f64(v); });
    ASSERT_TRUE(f64.ok());
    EXPECT_EQ(*f64, -12.0);
    auto bad = json::read<double>("\"1\"", [](const json::Reader& r, const json::Value& v) { return r.as_f64(v); });
    EXPECT_EQ(bad.error().message, "invalid type: string \"1\", expected f64 at line 1 column 3");
}

TEST(JsonReader, VariantsByExactName) {
    auto read = [](std::string_view t) {
        auto r = json::read<std::size_t>(t, [](const json::Reader& rd, const json::Value& v) {
            // Yields the position of the matching name in the list, so the order given here
            // decides the numbers expected below.
            return rd.as_variant(v, {"SISO", "MISO"});
        });
        return r.ok() ? std::to_string(*r) : r.error().message;
    };
    EXPECT_EQ(read(R"("MISO")"), "1");
    EXPECT_EQ(read(R"("\u0053ISO")"), "0");
    EXPECT_EQ(read(R"("SISOX")"), "unknown variant `SISOX`, expected `SISO` or `MISO` at line 1 column 7");
    EXPECT_EQ(read(R"(" SISO")"), "unknown variant ` SISO`, expected `SISO` or `MISO` at line 1 column 7");
    // A number in place of a name gives the short "expected value" text, not the "invalid type"
    // wording of the other conversions.
    EXPECT_EQ(read("0.35"), "expected value at line 1 column 1");
}

}  // namespace
