/*
 * Pins down three helpers: errors that are logged as they are made, conversion between system time
 * and 64-bit NTP values, and a byte ring buffer. The error tests start a log capture first, so
 * that the record written during construction is caught. Results are asserted as ok before their
 * value is used wherever a failure is plausible.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"
#include "flute/src/tools/ntp.hpp"
#include "flute/src/tools/ringbuffer.hpp"

namespace flute {
namespace {

using namespace std::chrono;

TEST(FluteErrorTest, MessageIsLoggedQuotedAndBecomesOtherKind) {
    common::log::Capture cap;
    FluteError e = FluteError::make("abc");
    EXPECT_EQ(e.kind, common::IoErrorKind::Other);
    EXPECT_EQ(e.message, "abc");
    auto recs = cap.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, common::log::Level::Error);
    EXPECT_EQ(recs[0].target, "flute::tools::error");
    // The log gets the text in quotes, while the message field keeps it bare.
    EXPECT_EQ(recs[0].message, "\"abc\"");
    EXPECT_EQ(e.debug(), "FluteError(" + e.io().debug() + ")");
    // It fits any Result the library returns.
    common::Result<int> r = FluteError::make("x\"y");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "x\"y");
    // A quote inside the text is escaped in the log, so x"y is recorded with a backslash before
    // its inner quote.
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "\"x\\\"y\""));
}

TEST(FluteErrorTest, IoErrorIsKeptUnchanged) {
    common::log::Capture cap;
    // WouldBlock differs from the Other that make assigns, so a conversion that replaced the kind
    // would show here.
    common::IoError io(common::IoErrorKind::WouldBlock, "later");
    FluteError e = FluteError::from_io(io);
    EXPECT_EQ(e.io(), io);
    EXPECT_TRUE(cap.contains(common::log::Level::Error, io.debug(), "flute::tools::error"));
}

TEST(NtpTest, HalfSecondAfterEpochRoundTrips) {
    SystemTime t = SystemTime(milliseconds(500));
    auto ntp = system_time_to_ntp(t);
    ASSERT_TRUE(ntp.ok());
    EXPECT_EQ(*ntp >> 32, 2208988800ull);
    // The low 32 bits count fractions of 2^-32 s, so half a second is 2^31 = 2147483648.
    EXPECT_EQ(*ntp & 0xFFFFFFFFull, 2147483648ull);
    auto back = ntp_to_system_time(*ntp);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, t);
}

TEST(NtpTest, RoundTripLosesAtMostOneMicrosecond) {
    for (int us : {0, 1, 123456, 123457, 999999}) {
        SystemTime t = SystemTime(seconds(1700000000) + microseconds(us) + nanoseconds(999));
        auto back = ntp_to_system_time(*system_time_to_ntp(t));
        ASSERT_TRUE(back.ok());
        auto diff = duration_cast<microseconds>(t - *back).count();
        EXPECT_GE(diff, 0) << us;
        EXPECT_LE(diff, 1) << us;
    }
}

TEST(NtpTest, ErrorsBeforeUnixEpoch) {
    // One second below the value that stands for the Unix epoch in the high half; the epoch itself
    // is accepted further down and gives a count of 0.
    auto r = ntp_to_system_time(2208988799ull << 32);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Invalid NTP seconds 2208988799");
    auto e = system_time_to_ntp(SystemTime(-seconds(1)));
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().message, "Fail to get UNIX time");
    auto zero = ntp_to_system_time(2208988800ull << 32);
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->time_since_epoch().count(), 0);
}

// A ring of size 8 holds 7 bytes. Reading 3 of them leaves 4 to 7 and room for 3, so only 10, 11
// and 12 of the next four bytes get in.
TEST(RingBufferTest, WrapsAndKeepsOrder) {
    RingBuffer ring(8);
    std::vector<std::uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(ring.write(src), 7u);
    EXPECT_EQ(ring.write(src), 0u);  // full
    std::vector<std::uint8_t> dst(3);
    ASSERT_EQ(*ring.read(dst), 3u);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{1, 2, 3}));
    std::vector<std::uint8_t> more = {10, 11, 12, 13};
    EXPECT_EQ(ring.write(more), 3u);
    std::vector<std::uint8_t> all(16);
    ASSERT_EQ(*ring.read(all), 7u);
    // Only the 7 bytes read count; the other 9 are the vector's initial zeros.
    all.resize(7);
    EXPECT_EQ(all, (std::vector<std::uint8_t>{4, 5, 6, 7, 10, 11, 12}));
}

// An empty ring reports WouldBlock while more may come, and a successful read of 0 bytes, the end
// of the data, once finished.
TEST(RingBufferTest, EmptyWouldBlockUntilFinished) {
    RingBuffer ring(4);
    std::vector<std::uint8_t> dst(4);
    auto r = ring.read(dst);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, common::IoErrorKind::WouldBlock);
    EXPECT_EQ(r.error().message, "waiting for more data");
    ring.set_finish(true);
    auto end = ring.read(dst);
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(*end, 0u);
}

TEST(RingBufferTest, SizeOneHoldsNothing) {
    RingBuffer ring(1);
    std::vector<std::uint8_t> src = {1};
    EXPECT_EQ(ring.write(src), 0u);
    // Size 0 has to be handled apart from the size minus one rule, which would wrap around in
    // unsigned arithmetic.
    RingBuffer zero(0);
    EXPECT_EQ(zero.write(src), 0u);
}

}  // namespace
}  // namespace flute
