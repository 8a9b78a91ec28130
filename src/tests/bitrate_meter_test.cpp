// The bitrate meter and its ten-second average, on injected packet times.
#include <gtest/gtest.h>

#include <deque>

#include "common/src/log.hpp"
#include "src/bitrate/bitrate.hpp"
#include "src/bitrate/ringqueue.hpp"

namespace skerrow::bitrate {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const Time T0{seconds(1'740'823'200)};  // 2025-03-01T10:00:00Z

Bitrate meter() { return Bitrate(milliseconds(100), milliseconds(50), seconds(120)); }

TEST(BitrateMeter, FirstPacketBackFillsTheRetention) {
    Bitrate b = meter();
    EXPECT_TRUE(b.measure(T0, std::nullopt).empty());
    EXPECT_FALSE(b.get_first_timestamp());
    b.add(1000, T0);
    EXPECT_EQ(b.max_samples(), 2400u);
    // The retention before it is counted, not stored.
    EXPECT_EQ(b.empty_before(), 2400u);
    ASSERT_EQ(b.samples().size(), 1u);
    EXPECT_EQ(b.samples().back().start, T0);
    EXPECT_EQ(b.first_open(), 0u);
    EXPECT_EQ(b.samples().back().bytes, 1000u);
    EXPECT_EQ(b.next_start(), T0 + milliseconds(50));
    // Measured time starts with the first packet's bucket: the empty ones before it are no silence.
    EXPECT_EQ(b.get_first_timestamp(), T0);
    // Back-filled buckets plot as zero; the open one shows its partial rate.
    auto all = b.measure(T0 - seconds(200), std::nullopt);
    ASSERT_EQ(all.size(), 2401u);
    EXPECT_EQ(all.front().bps, 0u);
    EXPECT_EQ(all.front().time, T0 - seconds(120) + milliseconds(50));
    EXPECT_EQ(all[2399].time, T0 - milliseconds(50) + milliseconds(50));
    EXPECT_EQ(all.back().bps, 1000u * 8000 / 100);
    EXPECT_EQ(all.back().time, T0 + milliseconds(50));
    // A range inside the empty ones, and one across both kinds.
    EXPECT_EQ(b.measure(T0 - seconds(60), T0 - seconds(59)).size(), 20u);
    auto across = b.measure(T0 - milliseconds(100), std::nullopt);
    ASSERT_EQ(across.size(), 3u);
    EXPECT_EQ(across[0].bps, 0u);
    EXPECT_EQ(across[2].bps, 1000u * 8000 / 100);
    // The next packets trim the empty ones first, one per new bucket.
    b.add(10, T0 + milliseconds(50));
    EXPECT_EQ(b.empty_before(), 2399u);
    EXPECT_EQ(b.get_first_timestamp(), T0);
    EXPECT_EQ(b.measure(T0 - seconds(200), std::nullopt).size(), 2401u);
}

// Buckets are [start, start + window): a packet exactly on a bucket's end belongs to the next
// buckets only and closes the one it ends, so with the defaults each packet counts in two.
TEST(BitrateMeter, BucketsAreHalfOpen) {
    Bitrate b = meter();
    // Sizes are powers of two, so a bucket's bytes tell which packets it holds.
    for (int i = 0; i < 5; ++i) b.add(std::uint64_t{1} << (2 * i), T0 + milliseconds(50 * i));
    const auto held = [&](Time start) -> std::optional<Sample> {
        for (const auto& s : b.samples())
            if (s.start == start) return s;
        return std::nullopt;
    };
    // The first packet opens its own bucket; each later one lands on the end of the bucket two
    // steps back.
    const std::uint64_t want[] = {1 + 4, 4 + 16, 16 + 64, 64 + 256, 256};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto s = held(T0 + milliseconds(50 * i));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->bytes, want[i]);
        // Closed by the packet on its end, at the rate of what it holds.
        if (i < 3) EXPECT_EQ(s->bps, want[i] * 8000 / 100);
        else EXPECT_FALSE(s->bps);
    }

    Bitrate r = meter();
    r.add(12'500, T0);
    r.add(1, T0 + milliseconds(100));
    EXPECT_EQ(r.samples().front().bytes, 12'500u);
    EXPECT_EQ(r.samples().front().bps, 1'000'000u);
}

TEST(BitrateMeter, OlderPacketGoesToEveryOpenBucket) {
    Bitrate b = meter();
    b.add(10, T0);
    b.add(10, T0 + milliseconds(60));  // opens the bucket at T0+50
    const Time newest = b.samples().back().start;
    b.add(7, T0 + milliseconds(20));
    const auto n = b.samples().size();
    EXPECT_EQ(b.samples().back().start, newest);
    EXPECT_EQ(b.samples()[n - 2].bytes, 27u);
    EXPECT_EQ(b.samples()[n - 1].bytes, 17u);
}

TEST(BitrateMeter, MeasureCountsWholeStepsBack) {
    Bitrate b = meter();
    for (int i = 0; i <= 40; ++i) b.add(100, T0 + milliseconds(50 * i));
    const Time next = *b.next_start();
    EXPECT_EQ(next, T0 + milliseconds(2050));
    auto last20 = b.measure(next - seconds(1), std::nullopt);
    ASSERT_EQ(last20.size(), 20u);
    EXPECT_EQ(last20.back().time, next - milliseconds(50) + milliseconds(50));
    EXPECT_EQ(b.measure(next - seconds(1), next + seconds(5)), last20);
    EXPECT_EQ(b.measure(next - seconds(1), next - milliseconds(500)).size(), 10u);
    EXPECT_TRUE(b.measure(next + milliseconds(1), std::nullopt).empty());

    common::log::Capture cap;
    EXPECT_TRUE(b.measure(next - seconds(1), next - seconds(1) - milliseconds(50)).empty());
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "Invalid index range start=", "skerrow::bitrate"));
}

TEST(BitrateMeter, TenSecondAverage) {
    Average a;
    EXPECT_EQ(a.measure_bps(), 0u);
    a.add(1000, T0);
    EXPECT_EQ(a.measure_bps(), 0u);
    a.add(1000, T0 + milliseconds(500));
    EXPECT_EQ(a.measure_bps(), 32'000u);
    a.add(1000, T0 + seconds(11));  // the first two fall out of the span
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(a.total(), 1000u);
}

// Measured at the context's time: the ten seconds before it, so a silent series falls to 0.
TEST(BitrateMeter, AverageAtTheContextTime) {
    Average a;
    for (int i = 0; i < 50; ++i) a.add(1000, T0 + milliseconds(100 * i));  // 80 kbit/s for 5 s
    const struct {
        std::optional<Time> now;
        std::uint64_t bps;
    } cases[] = {
        {std::nullopt, 50'000 * 8000 / 4900},             // at its own newest packet
        {T0 + milliseconds(4900), 50'000 * 8000 / 4900},   // the same
        {T0 + milliseconds(100), 50'000 * 8000 / 4900},    // an earlier time counts as the newest
        {T0 + seconds(5), 80'000},                         // silent for 100 ms
        {T0 + seconds(10), 40'000},                        // half of the ten seconds silent
        {T0 + milliseconds(12'500), 20'000},                // the packets before 2.5 s are out
        {T0 + milliseconds(14'900), 1000 * 8000 / 10'000}, // the last packet only
        {T0 + seconds(15), 0},                             // silent for more than ten seconds
        {T0 + std::chrono::hours(1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now ? (*c.now - T0).count() : -1);
        EXPECT_EQ(a.measure_bps(c.now), c.bps);
    }
    Average one;
    one.add(1000, T0);
    EXPECT_EQ(one.measure_bps(T0), 0u);  // no span yet
    EXPECT_EQ(one.measure_bps(T0 + seconds(2)), 4000u);
    // Times that go back are held at the newest, so the window is still found.
    Average back;
    back.add(1000, T0 + seconds(20));
    back.add(1000, T0);
    back.add(1000, T0 + seconds(21));
    EXPECT_EQ(back.measure_bps(T0 + seconds(30)), 3000u * 8000 / 10'000);
    EXPECT_EQ(back.measure_bps(T0 + seconds(32)), 0u);
    // Packets of one time fall in or out of the ten seconds together, wherever they come in
    // the order of arrival.
    Average same;
    same.add(500, T0);
    same.add(300, T0 + seconds(1));
    same.add(500, T0);  // held at T0 + 1 s
    same.add(200, T0 + seconds(1));
    same.add(1000, T0 + seconds(2));
    const struct {
        Time now;
        std::uint64_t bps;
    } same_cases[] = {
        {T0 + seconds(10), 2500u * 8000 / 10'000},
        {T0 + milliseconds(10'001), 2000u * 8000 / 10'000},  // the first packet is out
        {T0 + seconds(11), 2000u * 8000 / 10'000},
        {T0 + milliseconds(11'001), 1000u * 8000 / 10'000},
    };
    for (const auto& c : same_cases) {
        SCOPED_TRACE((c.now - T0).count());
        EXPECT_EQ(same.measure_bps(c.now), c.bps);
    }
}

// A silence inside the ten seconds counts as time that carried nothing: the average is the
// bytes of the ten seconds over ten seconds, wherever the first of those packets falls.
TEST(BitrateMeter, AverageOverASilence) {
    Average a;
    auto send = [&](int from_ms, int to_ms) {  // 1000 bytes every 100 ms: 80 kbit/s
        for (int t = from_ms; t < to_ms; t += 100) a.add(1000, T0 + milliseconds(t));
    };
    send(0, 3000);  // 3 s of traffic, then 8 s of silence
    const struct {
        int now_ms;
        std::uint64_t bps;
    } cases[] = {
        {2900, 30'000u * 8000 / 2900},   // under ten seconds since the first packet
        {3000, 30'000u * 8000 / 3000},
        {10'000, 30'000u * 8000 / 10'000},
        {11'000, 20'000u * 8000 / 10'000},  // packets from 1.0 s to 2.9 s
        {12'950, 0},                        // silent for ten seconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now_ms);
        EXPECT_EQ(a.measure_bps(T0 + milliseconds(c.now_ms)), c.bps);
    }
    send(13'000, 14'400);  // traffic again: only its 14 packets are in the ten seconds at 14.35 s
    EXPECT_EQ(a.measure_bps(T0 + milliseconds(14'350)), 14'000u * 8000 / 10'000);
    EXPECT_EQ(a.measure_bps(), 14'000u * 8000 / 10'000);  // at its newest packet, 14.3 s
}

// The meters' queue against a deque: order and positions kept while the front wraps round and
// the array grows with a wrapped front.
TEST(BitrateMeter, RingQueueKeepsOrder) {
    RingQueue<std::uint64_t> q;
    std::deque<std::uint64_t> ref;
    std::uint64_t next = 0;
    // Rounds of pushes and pops of various sizes.
    const struct {
        std::size_t push;
        std::size_t pop;
    } rounds[] = {{10, 7}, {14, 10}, {20, 3}, {40, 40}, {5, 0}, {100, 90}, {0, 15}, {33, 1}, {64, 64}};
    for (const auto& r : rounds) {
        for (std::size_t i = 0; i < r.push; ++i) {
            q.push_back(next);
            ref.push_back(next++);
        }
        q.pop_front(r.pop);
        ref.erase(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(r.pop));
        ASSERT_EQ(q.size(), ref.size());
        for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(q[i], ref[i]) << i;
        if (!ref.empty()) {
            EXPECT_EQ(q.front(), ref.front());
            EXPECT_EQ(q.back(), ref.back());
        }
    }
    q.clear();
    EXPECT_TRUE(q.empty());
    q.push_back(7);
    EXPECT_EQ(q.front(), 7u);
}

TEST(BitrateMeter, TrimKeepsTheRetention) {
    Bitrate b = meter();
    for (int i = 0; i < 200; ++i) b.add(10, T0 + milliseconds(50 * i));
    EXPECT_LE(b.samples().size(), b.max_samples() + 2);
    EXPECT_EQ(b.samples().back().start, T0 + milliseconds(50 * 199));
    EXPECT_EQ(b.get_first_timestamp(), T0);
    // Past a full retention the empty buckets are gone and the oldest kept one starts the series.
    for (int i = 200; i <= 2600; ++i) b.add(10, T0 + milliseconds(50 * i));
    EXPECT_EQ(b.empty_before(), 0u);
    EXPECT_EQ(b.get_first_timestamp(), b.samples().front().start);
    EXPECT_GE(*b.get_first_timestamp(), T0 + seconds(130) - seconds(120) - milliseconds(100));
}

TEST(BitrateMeter, FarFuturePacketCreatesNoMoreThanTheRetention) {
    Bitrate b = meter();
    b.add(10, T0);
    b.add(10, T0 + std::chrono::hours(24 * 365 * 100));  // a century later
    EXPECT_LE(b.samples().size(), b.max_samples() + 1);
    // The grid stays: the newest bucket holds the packet and starts a whole number of steps after T0.
    const Sample last = b.samples().back();
    EXPECT_EQ((last.start - T0) % milliseconds(50), Duration(0));
    EXPECT_EQ(last.bytes, 10u);
    EXPECT_EQ(b.measure(*b.next_start() - seconds(1), std::nullopt).size(), 20u);
    // Back to normal time: no bucket is created, the open ones count it.
    const Time newest = b.samples().back().start;
    b.add(5, T0 + milliseconds(10));
    EXPECT_EQ(b.samples().back().start, newest);
    EXPECT_EQ(b.samples().back().bytes, 15u);
}

TEST(BitrateMeter, HugeRetentionIsCapped) {
    Bitrate b(milliseconds(1), milliseconds(1), seconds(4'294'967'295LL));
    EXPECT_EQ(b.max_samples(), kMaxSamples);
}

}  // namespace
}  // namespace skerrow::bitrate
