// Waiting for the detached threads of a group.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "common/src/threadgroup.hpp"

namespace common {
namespace {

using namespace std::chrono_literals;

TEST(ThreadGroup, WaitsForTheThreadsStartedInItsScopeOnly) {
    auto group = std::make_shared<ThreadGroup>();
    // The thread blocks on this until the test lets it go, which keeps the group busy for exactly
    // as long as the checks need.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> destroyed{false};
    struct Owned {
        std::atomic<bool>* flag;
        ~Owned() {
            if (flag) flag->store(true);
        }
    };
    {
        ThreadGroup::Scope scope(group);
        spawn_detached([released, owned = std::make_shared<Owned>(Owned{&destroyed})] { released.wait(); });
    }
    // Outside the scope: not counted.
    std::promise<void> other;
    spawn_detached([f = other.get_future()]() mutable { f.wait(); });

    // Two threads have been spawned, but only the one started under the scope is counted.
    EXPECT_EQ(group->running(), 1u);
    // The counted thread still waits for release, so the 50 ms run out and the answer is false.
    EXPECT_FALSE(group->wait_idle(50ms));
    release.set_value();
    EXPECT_TRUE(group->wait_idle(5s));
    // What the thread owned is gone once the group is idle.
    EXPECT_TRUE(destroyed.load());
    other.set_value();
}

TEST(ThreadGroup, AMemberDoesNotWaitForItself) {
    auto group = std::make_shared<ThreadGroup>();
    std::promise<bool> answer;
    auto f = answer.get_future();
    {
        ThreadGroup::Scope scope(group);
        spawn_detached([group, &answer] { answer.set_value(group->wait_idle(5s)); });
    }
    // The 2 s limit is below the 5 s handed to wait_idle, so a member that merely timed out would
    // fail here.
    ASSERT_EQ(f.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(f.get());
    EXPECT_TRUE(group->wait_idle(5s));
}

}  // namespace
}  // namespace common
