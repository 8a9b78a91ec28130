/*
 * Checks 128-bit decimal conversion and UTF-8 repair against tables of exact strings. Numbers go
 * through printing and parsing in both directions, with the refused inputs in a test of their own.
 * For UTF-8, each input is decoded with replacement and also validated, and one expected output
 * serves both checks. Encoding of single code points is covered last, including values that are
 * not characters.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/src/u128.hpp"
#include "common/src/utf8.hpp"

namespace {

using common::u128;

TEST(U128, DecimalText) {
    // Inverting zero sets all 128 bits, which gives the largest value, 2^128 - 1.
    const u128 max = ~u128(0);
    struct Case {
        u128 v;
        const char* text;
    } cases[] = {
        {0, "0"},
        {9, "9"},
        {10, "10"},
        {u128(18446744073709551615u), "18446744073709551615"},
        {u128(18446744073709551615u) + 1, "18446744073709551616"},
        {max, "340282366920938463463374607431768211455"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::u128_to_string(c.v), c.text);
        EXPECT_EQ(common::parse_u128(c.text), c.v) << c.text;
    }
    EXPECT_EQ(common::i128_to_string(-static_cast<__int128>(5)), "-5");
    // Leading zeros are accepted, so parsing followed by printing does not always give back the
    // same text: "007" becomes 7.
    EXPECT_EQ(common::parse_u128("007"), u128(7));
}

TEST(U128, ParseRefusesNonDigitsAndOverflow) {
    // The value ending in 456 is the maximum plus one, the smallest number that must be refused
    // for its size alone.
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1a", "0x10", "340282366920938463463374607431768211456",
                            "1000000000000000000000000000000000000000"}) {
        EXPECT_EQ(common::parse_u128(bad), std::nullopt) << bad;
    }
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
    struct Case {
        // Strings rather than char pointers, because one case holds a NUL byte and passes its
        // length of 3 explicitly.
        std::string in;
        std::string out;
    } cases[] = {
        {"abc", "abc"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                       // truncated 4-byte: one subpart
        {"\xF0\x9F\x98z", "\xEF\xBF\xBDz"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong: each byte
        {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // E0 needs A0..BF next
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
        {"\xE2\x82", "\xEF\xBF\xBD"},
        {"\xE2\x82\xE2\x82\xAC", "\xEF\xBF\xBD\xE2\x82\xAC"},
        {"\x80\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFF", "\xEF\xBF\xBD"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        // Long ASCII runs (read a word at a time) around a character that straddles a word's end
        // and a stray byte after a whole word.
        {"0123456\xC3\xA9" "89abcdefghijklmnop", "0123456\xC3\xA9" "89abcdefghijklmnop"},
        {"0123456789abcdef\xFF" "0123456789", "0123456789abcdef\xEF\xBF\xBD" "0123456789"},
        // The WHATWG example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64
        {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
         "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::utf8::decode_lossy(c.in), c.out);
        // Decoding leaves valid text alone and alters invalid text, so comparing input with output
        // gives the expected validity without another column.
        EXPECT_EQ(common::utf8::is_valid(c.in), c.in == c.out);
    }
}

TEST(Utf8, AppendCodePoint) {
    std::string s;
    // The surrogate 0xD800 and 0x110000, just past the last code point, each append U+FFFD (EF BF
    // BD).
    for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', char32_t(0xD800), char32_t(0x110000)})
        common::utf8::append_code_point(s, cp);
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
