// Worker threads that run on their own and that a shutdown can wait for.
//
// The actors of an analysis context run on threads of their own: removing a context must not
// wait for them. Leaving the process (or the end of a test) must, though: a thread still running
// while the statics are torn down reads freed memory. A ThreadGroup keeps the threads started
// while it is the calling thread's current group, and wait_idle() waits for them to end and
// joins them (so their thread-local clean-up has run too).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace common {

class ThreadGroup {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    // Threads still running are let go.
    ~ThreadGroup();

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

    // Waits until every thread of the group has ended, at most `timeout`, and joins them; true
    // when none runs. Returns false at once when called from one of the group's own threads.
    bool wait_idle(std::chrono::milliseconds timeout);
    std::size_t running() const;

    // The calling thread's current group, if any.
    static std::shared_ptr<ThreadGroup> current();
    // True on a thread started by spawn_detached for this group.
    bool is_member_thread() const;

private:
    friend class Membership;
    template <class F>
    friend void spawn_detached(F&& f);

    struct Entry {
        std::thread thread;
        std::shared_ptr<const std::atomic<bool>> done;
    };
    void enter();
    void leave();
    // Keeps a started thread; joins those that have ended meanwhile.
    void keep(std::thread thread, std::shared_ptr<const std::atomic<bool>> done);

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::size_t running_ = 0;
    std::vector<Entry> threads_;
};

// Counts one thread in a group from the moment it is created (before the thread starts, so a
// wait cannot miss it) until it is destroyed, at the end of the thread's work.
class Membership {
public:
    Membership(std::shared_ptr<ThreadGroup> group, std::shared_ptr<std::atomic<bool>> done);
    Membership(Membership&& other) noexcept : group_(std::move(other.group_)), done_(std::move(other.done_)) {}
    Membership& operator=(Membership&&) = delete;
    ~Membership();
    // Marks the calling thread as a member (for is_member_thread).
    void adopt_thread() const;

private:
    std::shared_ptr<ThreadGroup> group_;
    std::shared_ptr<std::atomic<bool>> done_;
};

// Starts `f` on a thread of its own, kept by the calling thread's current group (none: the
// thread is detached). Everything `f` owns is destroyed before the thread counts as ended.
template <class F>
void spawn_detached(F&& f) {
    std::shared_ptr<ThreadGroup> group = ThreadGroup::current();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([member = Membership(group, done), f = std::forward<F>(f)]() mutable {
        member.adopt_thread();
        {
            auto body = std::move(f);
            body();
        }
    });
    if (group) {
        group->keep(std::move(t), std::move(done));
    } else {
        t.detach();
    }
}

}  // namespace common
