/*
 * These tests fix the exact text and error wording of the base64 codec and of the RFC 3339 time
 * functions. Most of them walk a table of inputs paired with expected output, printing the failing
 * input beside the mismatch. The base64 half encodes, decodes and then feeds the one into the
 * other. The time half formats fixed second and nanosecond pairs first, then uses that formatter
 * to write back what the parser returned, so a formatter fault can also show up as a parser
 * failure.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/src/base64.hpp"
#include "common/src/timefmt.hpp"

namespace {

// Copies the decoded bytes into a string so they compare by content with the plain text in the
// table. An empty vector gives an empty string.
std::string bytes_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(Base64, EncodeRfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(common::base64::encode(std::string_view(plain)), coded);
        auto d = common::base64::decode(coded);
        // ASSERT leaves the test here on failure, so the dereference below is reached only when a
        // value exists.
        ASSERT_TRUE(d.ok()) << coded;
        EXPECT_EQ(bytes_text(*d), plain);
    }
    // Two bytes leave one padding character: 08 01 splits into the six-bit groups 2, 0 and 4,
    // written C, A and E. The next pair, FB FF, gives 62, 63 and 60, which covers both symbols
    // outside letters and digits.
    const std::vector<std::uint8_t> bin = {0x08, 0x01};
    EXPECT_EQ(common::base64::encode(bin), "CAE=");
    EXPECT_EQ(common::base64::encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, DecodeIsStrict) {
    // Symbols are reported as decimal byte values and offsets count from 0. A lone character after
    // full groups of four carries six bits, too few for a byte, so it is a length error and not a
    // padding error. In "Zh==" the h stands for 33, binary 100001, and its low four bits belong to
    // no byte; they must be zero, so byte 104 at offset 1 is refused.
    const std::pair<const char*, const char*> cases[] = {
        {"Zg", "Invalid padding"},                    // padding required
        {"Zg=", "Invalid padding"},
        {"Zg===", "Invalid padding"},
        {"Zm9v=", "Invalid padding"},
        {"Z", "Invalid input length."},
        {"Zm9vY", "Invalid input length."},
        {"Zh==", "Invalid last symbol 104, offset 1."},  // non-zero trailing bits
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm 9v", "Invalid symbol 32, offset 2."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm-v", "Invalid symbol 45, offset 2."},        // URL-safe alphabet refused
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},    // padding in the middle
    };
    for (const auto& [text, err] : cases) {
        auto d = common::base64::decode(text);
        ASSERT_FALSE(d.ok()) << text;
        EXPECT_EQ(d.error().message, err) << text;
        EXPECT_EQ(d.error().kind, common::IoErrorKind::InvalidData);
    }
}

TEST(Base64, RoundTripAllLengths) {
    std::vector<std::uint8_t> data;
    // The check runs before the push, so lengths 0 to 69 are covered and every remainder modulo 3
    // occurs many times. The cast wraps the value: n = 7 gives 270, stored as 14.
    for (int n = 0; n < 70; ++n) {
        auto d = common::base64::decode(common::base64::encode(data));
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(*d, data);
        data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

TEST(Rfc3339, FormatsWithFractionDigitsAsNeeded) {
    // Auto picks 0, 3, 6 or 9 digits, the shortest that loses nothing: 123'000 ns needs six. Fixed
    // widths cut off instead of rounding, so 5 ns in Millis prints .000. Nanoseconds of
    // 1'000'000'000 or more mark a leap second: 1'250'000'000 on second 59 prints as 60.250. Years
    // past 9999 get a plus sign, and year 0 exists, so the day before it falls in -0001.
    struct Case {
        common::UtcTime t;
        common::Fraction f;
        const char* text;
    } cases[] = {
        {{0, 0}, common::Fraction::Auto, "1970-01-01T00:00:00Z"},
        {{0, 500'000'000}, common::Fraction::Auto, "1970-01-01T00:00:00.500Z"},
        {{1736935200, 123'000}, common::Fraction::Auto, "2025-01-15T10:00:00.000123Z"},
        {{1736935200, 123'456'789}, common::Fraction::Auto, "2025-01-15T10:00:00.123456789Z"},
        {{1736935200, 999'000'000}, common::Fraction::None, "2025-01-15T10:00:00Z"},  // not rounded
        {{1736935200, 5}, common::Fraction::Millis, "2025-01-15T10:00:00.000Z"},
        {{1736935200, 0}, common::Fraction::Nanos, "2025-01-15T10:00:00.000000000Z"},
        {{-1, 0}, common::Fraction::Auto, "1969-12-31T23:59:59Z"},
        {{1483228799, 1'000'000'000}, common::Fraction::None, "2016-12-31T23:59:60Z"},
        {{1483228799, 1'250'000'000}, common::Fraction::Auto, "2016-12-31T23:59:60.250Z"},
        {{253402300800, 0}, common::Fraction::Auto, "+10000-01-01T00:00:00Z"},
        {{-62167219200 - 86400, 0}, common::Fraction::Auto, "-0001-12-31T00:00:00Z"},
        {{951782400, 0}, common::Fraction::Auto, "2000-02-29T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::format_rfc3339(c.t, c.f), c.text);
}

TEST(Rfc3339, SystemTimeRoundTrip) {
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1736935200)) + std::chrono::microseconds(250);
    EXPECT_EQ(common::format_rfc3339(t), "2025-01-15T10:00:00.000250Z");
    EXPECT_EQ(common::UtcTime::from_system(t).to_system(), t);
    // One millisecond before the epoch must become second -1 plus 999 ms. Rounding towards zero
    // would give second 0 and a negative fraction.
    const auto before = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1));
    EXPECT_EQ(common::format_rfc3339(before), "1969-12-31T23:59:59.999Z");
}

TEST(Rfc3339, ParsesTheGrammarAndAppliesTheOffset) {
    // The offset is subtracted to reach UTC, so 10:00 at -23:59 becomes 33:59, which is 09:59 the
    // next day. Fraction digits after the ninth are dropped. The three escaped bytes are the
    // Unicode minus sign U+2212, accepted as a sign; the literal is split after them because a hex
    // escape would otherwise swallow the digits of 01:30.
    struct Case {
        const char* in;
        const char* utc;  // written back with Fraction::Auto
    } cases[] = {
        {"2025-01-15T10:00:00Z", "2025-01-15T10:00:00Z"},
        {"2025-01-15T10:00:00.123456789+01:00", "2025-01-15T09:00:00.123456789Z"},
        {"2025-03-01T00:30:00+01:00", "2025-02-28T23:30:00Z"},
        {"2025-01-15t10:00:00z", "2025-01-15T10:00:00Z"},
        {"2025-01-15 10:00:00Z", "2025-01-15T10:00:00Z"},
        {"2025-01-15T10:00:00.5Z", "2025-01-15T10:00:00.500Z"},
        {"2025-01-15T10:00:00.123456789123Z", "2025-01-15T10:00:00.123456789Z"},
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
        {"2025-01-15T10:00:00+23:59", "2025-01-14T10:01:00Z"},
        {"2025-01-15T10:00:00-23:59", "2025-01-16T09:59:00Z"},
        {"2025-01-15T10:00:00\xE2\x88\x92" "01:30", "2025-01-15T11:30:00Z"},
        {"2025-01-15T10:00:00-00:00", "2025-01-15T10:00:00Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
    };
    for (const auto& c : cases) {
        auto t = common::parse_rfc3339(c.in);
        ASSERT_TRUE(t.has_value()) << c.in;
        EXPECT_EQ(common::format_rfc3339(*t), c.utc) << c.in;
    }
    auto half = common::parse_rfc3339("2025-01-15T10:00:00.5Z");
    EXPECT_EQ(half->nanos, 500'000'000u);
}

TEST(Rfc3339, RefusesEverythingElse) {
    // Near misses of accepted inputs: second 61 fails where 60 passes, and 29 February fails in
    // 2025 but passes in 2024. Surrounding spaces are not trimmed, and a signed year is refused
    // although the formatter writes one past 9999.
    for (const char* bad : {"2025-01-15", "2025-01-15T10:00Z", "2025-01-15T10:00:00", "2025-01-15T10:00:00+0100",
                            "2025-01-15T10:00:00+01", "2025-01-15T24:00:00Z", "2025-02-30T00:00:00Z",
                            "2025-04-31T00:00:00Z", "2025-02-29T00:00:00Z", "25-01-15T10:00:00Z", " 2025-01-15T10:00:00Z",
                            "2025-01-15T10:00:00Z ", "", "2025-01-15T10:00:00.Z", "2025-01-15T10:00:00,5Z",
                            "2025-01-15T10:00:00+24:00", "2025-01-15T10:00:00+01:60", "2025-13-01T00:00:00Z",
                            "2025-00-01T00:00:00Z", "2025-01-00T00:00:00Z", "2025-01-15T10:60:00Z",
                            "2025-01-15T10:00:61Z", "2025-01-15X10:00:00Z", "+2025-01-15T10:00:00Z"}) {
        EXPECT_FALSE(common::parse_rfc3339(bad).has_value()) << bad;
    }
}

TEST(Rfc3339, CivilDaysRoundTrip) {
    // Day 0 is 1970-01-01. The list includes a negative year, 0000-03-01 (-719468), 1970-03-01
    // (59, from 31 + 28), 2000-01-01 (10957) and 9999-12-31 (2932896), so leap rules and negative
    // division are both exercised.
    for (std::int64_t d : {-800000LL, -719468LL, -1LL, 0LL, 59LL, 10957LL, 2932896LL}) {
        const auto c = common::civil_from_days(d);
        EXPECT_EQ(common::days_from_civil(c.year, c.month, c.day), d);
    }
}

}  // namespace
