#include "common/src/log.hpp"
#include "common/src/loglimit.hpp"

#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using common::log::Level;

// Restores the default filter after a test changed it.
struct FilterGuard {
    ~FilterGuard() { common::log::set_filter(""); }
};

TEST(LogFilter, MostSpecificModulePrefixWins) {
    FilterGuard guard;
    common::log::set_filter("warn,flute=debug,flute::receiver=error,skerrow::core::websocket=trace");
    struct Case {
        Level level;
        const char* target;
        bool on;
    } cases[] = {
        {Level::Info, "skerrow::core", false},           // default warn
        {Level::Warn, "skerrow::core", true},
        {Level::Trace, "skerrow::core::websocket", true},
        {Level::Trace, "skerrow::core::websocketx", false},  // not a module-path prefix
        {Level::Debug, "flute", true},
        {Level::Debug, "flute::fec::raptor", true},
        {Level::Trace, "flute::fec::raptor", false},
        {Level::Warn, "flute::receiver::receiver", false},
        {Level::Error, "flute::receiver::receiver", true},
        {Level::Debug, "flutex", false},
    };
    for (const auto& c : cases) EXPECT_EQ(common::log::enabled(c.level, c.target), c.on) << c.target;
}

TEST(LogFilter, InfoWhenUnsetAndOddDirectivesTolerated) {
    FilterGuard guard;
    common::log::set_filter("");
    EXPECT_TRUE(common::log::enabled(Level::Info, "skerrow::main"));
    EXPECT_FALSE(common::log::enabled(Level::Debug, "skerrow::main"));
    common::log::set_filter(" , flute = TRACE ,bogus=loud, skerrow");
    EXPECT_TRUE(common::log::enabled(Level::Trace, "flute::x"));
    EXPECT_TRUE(common::log::enabled(Level::Trace, "skerrow::main"));  // bare target: every level
    EXPECT_FALSE(common::log::enabled(Level::Debug, "other"));
    common::log::set_filter("off");
    EXPECT_FALSE(common::log::enabled(Level::Error, "anything"));
}

TEST(LogFilter, ReadFromEnvironment) {
    FilterGuard guard;
    const char* old = std::getenv("SKERROW_LOG");
    const std::string saved = old ? old : "";
    ::setenv("SKERROW_LOG", "error,common=debug", 1);
    common::log::init_from_env();
    EXPECT_FALSE(common::log::enabled(Level::Warn, "skerrow::core"));
    EXPECT_TRUE(common::log::enabled(Level::Debug, "common::error"));
    if (old) {
        ::setenv("SKERROW_LOG", saved.c_str(), 1);
    } else {
        ::unsetenv("SKERROW_LOG");
    }
}

TEST(LogCapture, SeesEveryLevelWhateverTheFilterAndNests) {
    FilterGuard guard;
    common::log::set_filter("off");
    common::log::Capture outer;
    {
        common::log::Capture inner;
        common::log::trace("flute::tools::error", "x={}", 1);
        EXPECT_TRUE(inner.contains(Level::Trace, "x=1", "flute::tools"));
        EXPECT_FALSE(inner.contains(Level::Debug, "x=1"));
        EXPECT_FALSE(inner.contains(Level::Trace, "x=1", "skerrow"));
    }
    common::log::info("skerrow::core", "after");
    auto recs = outer.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].target, "skerrow::core");
    EXPECT_EQ(recs[1].message, "after");
    outer.clear();
    EXPECT_TRUE(outer.records().empty());
}

TEST(LogCapture, ConcurrentWritersAllRecorded) {
    common::log::Capture cap;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t) {
        ts.emplace_back([t] {
            for (int i = 0; i < 100; ++i) common::log::trace("test::thread", "{} {}", t, i);
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(cap.records().size(), 400u);
}

// Lines at random moments, bursts and lulls: a line is said exactly when a second or more has
// passed since the last one said, and says how many were held back since; nothing is lost from
// the count.
TEST(LogLimiter, AtMostOneLineAnIntervalWithTheCountHeldBack) {
    using Clock = common::log::Limiter::Clock;
    using std::chrono::milliseconds;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        common::log::Limiter limit(milliseconds(1000));
        Clock::time_point t{};
        std::optional<Clock::time_point> last_said;
        std::uint64_t held_since = 0, said = 0, reported = 0;
        const int n = 2000;
        for (int i = 0; i < n; ++i) {
            // Mostly a packet's spacing, sometimes a pause of up to three seconds.
            t += milliseconds(rng() % 10 == 0 ? rng() % 3000 : rng() % 5);
            const bool due = !last_said || t - *last_said >= milliseconds(1000);
            const auto got = limit.admit(t);
            ASSERT_EQ(got.has_value(), due) << "line " << i;
            if (!due) {
                ++held_since;
                continue;
            }
            EXPECT_EQ(*got, held_since);
            reported += *got;
            held_since = 0;
            last_said = t;
            ++said;
        }
        EXPECT_EQ(said + reported + held_since, std::uint64_t(n));
    }
    // A clock that stepped back does not silence the site.
    common::log::Limiter limit;
    const Clock::time_point t0{std::chrono::hours(1)};
    EXPECT_TRUE(limit.admit(t0));
    EXPECT_FALSE(limit.admit(t0 + milliseconds(10)));
    EXPECT_EQ(limit.admit(t0 - milliseconds(10)), std::optional<std::uint64_t>(1));
}

common::log::Limiter::Clock::time_point g_now{};
common::log::Limiter::Clock::time_point fake_now() { return g_now; }

TEST(LogLimiter, SaysTheCountWithTheNextLine) {
    common::log::Capture cap;
    common::log::Limiter limit(std::chrono::seconds(1), &fake_now);
    for (int i = 0; i < 5; ++i) limit.warn("test::limit", "lost sync {}", i);
    g_now += std::chrono::seconds(1);
    limit.warn("test::limit", "lost sync {}", 5);
    limit.warn("test::limit", "lost sync {}", 6);
    const auto recs = cap.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].message, "lost sync 0");
    EXPECT_EQ(recs[1].message, "lost sync 5 (4 more like it not logged)");
    EXPECT_EQ(recs[1].level, Level::Warn);
}

// When no line comes once the next is due, the owner's `say_held` says the first one held back
// with the count of the others; at the end of the input it says it at once. Nothing is said
// twice, nothing is lost from the count.
TEST(LogLimiter, SaysWhatItHeldBackWhenTheNextLineIsDueOrAtTheEnd) {
    using std::chrono::milliseconds;
    using ns = std::chrono::nanoseconds;
    common::log::Capture cap;
    common::log::Limiter limit;
    const auto at = [](int ms) { return ns(milliseconds(ms)); };
    const auto line = [&](int ms, int i) { limit.log_at(at(ms), Level::Error, "test::limit", "bad header {}", i); };
    EXPECT_FALSE(limit.say_held_at(at(0))) << "nothing held";
    line(0, 0);
    for (int i = 1; i <= 5; ++i) line(100 * i, i);
    EXPECT_EQ(limit.held(), 5u);
    EXPECT_EQ(limit.due(), std::optional<ns>(at(1000)));
    EXPECT_FALSE(limit.say_held_at(at(999)));
    EXPECT_TRUE(limit.say_held_at(at(1000)));
    EXPECT_FALSE(limit.due());
    // The count said counts as a line: the next one is due a second later.
    line(1500, 6);
    line(1600, 7);
    line(2000, 8);
    line(2100, 9);
    EXPECT_TRUE(limit.say_held_at(at(2200), true));  // the input ends
    EXPECT_FALSE(limit.say_held_at(at(5000), true));
    std::vector<std::string> said;
    for (const auto& r : cap.records()) {
        if (r.target == "test::limit") said.push_back(r.message);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"bad header 0", "bad header 1 (4 more like it not logged)",
                                              "bad header 8 (2 more like it not logged)", "bad header 9"}));
    // 6 and 7 went with 8 (held since the count said at 1 s), 9 with the end.
    EXPECT_EQ(cap.records().back().level, Level::Error);

    // Counted through `admit` alone, no text is kept: the count waits for the next line.
    common::log::Limiter bare;
    EXPECT_TRUE(bare.admit_at(at(0)));
    EXPECT_FALSE(bare.admit_at(at(10)));
    EXPECT_FALSE(bare.say_held_at(at(5000), true));
    EXPECT_EQ(bare.admit_at(at(6000)), std::optional<std::uint64_t>(1));
}

}  // namespace
