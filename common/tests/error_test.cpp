/*
 * These tests pin how errors are quoted, logged and passed on. A log capture is set up before an
 * error is built, and its records then show whether building it wrote a line. The last part
 * defines small functions that return a Result and chains them through the SK_TRY macros, to show
 * that the first failure reaches the outer caller unchanged.
 */
#include "common/src/error.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "common/src/result.hpp"

namespace {

TEST(DebugQuote, EscapesQuotesBackslashesAndControls) {
    // The NUL case passes a length, since a string built from a bare literal would stop at the
    // NUL. Literals are split after a hex escape when the next character is itself a hex digit.
    // Valid printable UTF-8 and the apostrophe pass through, while the stray bytes FF and C3 each
    // become U+FFFD.
    const std::pair<std::string, const char*> cases[] = {
        {"", R"("")"},
        {"abc", R"("abc")"},
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"l1\nl2\r\t", R"("l1\nl2\r\t")"},
        {std::string("\0", 1), R"("\0")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"caf\xC3\xA9 '", "\"caf\xC3\xA9 '\""},
        // Broadcast text must not drive the terminal or reorder the line.
        {"\xC2\x9B" "2J", R"("\u{9b}2J")"},
        {"a\xE2\x80\xAE" "b", R"("a\u{202e}b")"},
        {"\xEF\xBB\xBFx", R"("\u{feff}x")"},
        {"bad\xFF\xC3", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(common::debug_quote(in), out);
}

TEST(Error, MakeLogsTheQuotedMessageOnce) {
    common::log::Capture cap;
    // An empty message still produces a record, holding just the two quotes.
    const auto e = common::Error::make("");
    auto recs = cap.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, common::log::Level::Error);
    EXPECT_EQ(recs[0].target, "common::error");
    EXPECT_EQ(recs[0].message, R"("")");
    EXPECT_EQ(e.debug(), R"(Error(Custom { kind: Other, error: "" }))");
    EXPECT_EQ(e.io.kind, common::IoErrorKind::Other);
}

TEST(Error, SpecialCharactersNeverPrintedRaw) {
    common::log::Capture cap;
    const auto e = common::Error::make("say \"hi\"\nbye");
    ASSERT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(cap.records()[0].message, R"("say \"hi\"\nbye")");
    EXPECT_EQ(e.debug(), R"(Error(Custom { kind: Other, error: "say \"hi\"\nbye" }))");
    // Quoting applies to the log record and debug(); message() keeps the raw text with its real
    // newline.
    EXPECT_EQ(e.message(), "say \"hi\"\nbye");
}

TEST(Error, FromMessageDoesNotLog) {
    common::log::Capture cap;
    const auto e = common::Error::from_message("Fail to parse X");
    EXPECT_TRUE(cap.records().empty());
    EXPECT_EQ(e.debug(), R"(Error(Custom { kind: Other, error: "Fail to parse X" }))");
}

TEST(Error, MissingFileKeepsKindAndOsCode) {
    const std::string path = std::string(SKERROW_BINARY_DIR) + "/no-such-file-for-error-test";
    // Clears a leftover file so that the open below must fail. The result is ignored because the
    // file is normally absent.
    std::remove(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(f, nullptr);
    const common::Error e(common::IoError::from_errno(errno));
    EXPECT_EQ(e.io.kind, common::IoErrorKind::NotFound);
    ASSERT_TRUE(e.io.os_code.has_value());
    EXPECT_EQ(*e.io.os_code, ENOENT);
    // The expected text holds the Linux number and wording for ENOENT, so this line depends on the
    // platform.
    EXPECT_EQ(e.debug(), R"(Error(Os { code: 2, kind: NotFound, message: "No such file or directory" }))");
}

common::Result<int> half(int v) {
    // Both the error and the plain int convert to the Result on return.
    if (v % 2 != 0) return common::IoError(common::IoErrorKind::InvalidInput, "odd");
    return v / 2;
}

common::Result<int> quarter(int v) {
    // On success h receives the value; on failure the macro returns the error from quarter at
    // once. For 8 the steps give 4 and then 2; for 6 the first gives 3 and the second fails as
    // odd.
    SK_TRY(int h, half(v));
    SK_TRY(int q, half(h));
    return q;
}

common::Result<void> check(int v) {
    // Drops the int and keeps just success or failure, so an error from a Result<int> leaves
    // through a Result<void>.
    SK_TRY_VOID(half(v));
    return common::ok();
}

TEST(Result, TryPropagatesTheFirstError) {
    EXPECT_EQ(*quarter(8), 2);
    auto r = quarter(6);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "odd");
    EXPECT_EQ(r.error().kind, common::IoErrorKind::InvalidInput);
    EXPECT_EQ(r.value_or(-1), -1);
    EXPECT_TRUE(check(2).ok());
    EXPECT_FALSE(check(3).ok());
    EXPECT_EQ(common::IoError::other("x").debug(), R"(Custom { kind: Other, error: "x" })");
}

}  // namespace
