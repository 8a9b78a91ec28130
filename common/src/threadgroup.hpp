// Detached worker threads that a shutdown can wait for.
//
// The actors of an analysis context run on detached threads: removing a context must not wait
// for them. Leaving the process (or the end of a test) must, though: a thread still running
// while the statics are torn down reads freed memory. A ThreadGroup counts the threads started
// while it is the calling thread's current group, and wait_idle() waits for them to end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace common {

class ThreadGroup {
public:
    // Makes `group` the current group of the calling thread for the scope's lifetime.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<ThreadGroup> group);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<ThreadGroup> previous_;
    };

    // Waits until every thread of the group has ended, at most `timeout`; true when none runs.
    // Returns false at once when called from one of the group's own threads.
    bool wait_idle(std::chrono::milliseconds timeout);
    std::size_t running() const;

    // The calling thread's current group, if any.
    static std::shared_ptr<ThreadGroup> current();
    // True on a thread started by spawn_detached for `group`.
    bool is_member_thread() const;

private:
    friend class Membership;
    void enter();
    void leave();

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::size_t running_ = 0;
};

// Counts one thread in a group from the moment it is created (before the thread starts, so a
// wait cannot miss it) until it is destroyed.
class Membership {
public:
    explicit Membership(std::shared_ptr<ThreadGroup> group);
    Membership(Membership&& other) noexcept : group_(std::move(other.group_)) {}
    Membership& operator=(Membership&&) = delete;
    ~Membership();
    // Marks the calling thread as a member (for is_member_thread).
    void adopt_thread() const;

private:
    std::shared_ptr<ThreadGroup> group_;
};

// Starts `f` on a detached thread counted in the calling thread's current group (none: not
// counted). Everything `f` owns is destroyed before the thread stops counting.
template <class F>
void spawn_detached(F&& f) {
    Membership member(ThreadGroup::current());
    std::thread([member = std::move(member), f = std::forward<F>(f)]() mutable {
        member.adopt_thread();
        {
            auto body = std::move(f);
            body();
        }
    }).detach();
}

}  // namespace common
