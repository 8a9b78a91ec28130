#include "common/src/log.hpp"

#include <cstdlib>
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

}  // namespace
