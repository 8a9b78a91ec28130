/*
 * Counts the running threads of a group so that a shutdown can wait for them and join them. Each
 * thread carries a Membership that raises the count before the start and lowers it at the end,
 * while keep stores the handle. The mutex guards both the count and the handles, and joins happen
 * after it is released. Two thread-local pointers tell which group new threads go to and which
 * group the calling thread belongs to.
 */
#include "common/src/threadgroup.hpp"

namespace common {
namespace {
thread_local std::shared_ptr<ThreadGroup> t_current;
thread_local const ThreadGroup* t_member_of = nullptr;
}  // namespace

// Scopes nest: each one holds the group it replaced, so they must end in reverse order and on the
// thread that made them.
ThreadGroup::Scope::Scope(std::shared_ptr<ThreadGroup> group) : previous_(std::move(t_current)) {
    t_current = std::move(group);
}

ThreadGroup::Scope::~Scope() { t_current = std::move(previous_); }

ThreadGroup::~ThreadGroup() {
    // The last owner may be one of the group's own threads: it cannot join itself.
    for (auto& e : threads_) {
        // Destroying a std::thread that is still joinable would call std::terminate.
        if (e.thread.joinable()) e.thread.detach();
    }
}

std::shared_ptr<ThreadGroup> ThreadGroup::current() { return t_current; }

bool ThreadGroup::is_member_thread() const { return t_member_of == this; }

void ThreadGroup::enter() {
    std::lock_guard lk(mu_);
    ++running_;
}

void ThreadGroup::leave() {
    {
        std::lock_guard lk(mu_);
        --running_;
    }
    cv_.notify_all();
}

void ThreadGroup::keep(std::thread thread, std::shared_ptr<const std::atomic<bool>> done) {
    std::vector<Entry> ended;
    {
        std::lock_guard lk(mu_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->done->load()) {
                ended.push_back(std::move(*it));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        threads_.push_back(Entry{std::move(thread), std::move(done)});
    }
    // Their work is over: joining only waits for their thread-local clean-up.
    for (auto& e : ended) e.thread.join();
}

std::size_t ThreadGroup::running() const {
    std::lock_guard lk(mu_);
    return running_;
}

bool ThreadGroup::wait_idle(std::chrono::milliseconds timeout) {
    // A member waiting for its own group would wait for itself.
    if (is_member_thread()) return false;
    std::vector<Entry> ended;
    {
        std::unique_lock lk(mu_);
        if (!cv_.wait_for(lk, timeout, [&] { return running_ == 0; })) return false;
        // Handles are taken out under the lock but joined outside it, so a thread whose clean-up
        // still needs the mutex cannot deadlock with this one.
        ended.swap(threads_);
    }
    for (auto& e : ended) e.thread.join();
    return true;
}

Membership::Membership(std::shared_ptr<ThreadGroup> group, std::shared_ptr<std::atomic<bool>> done)
    : group_(std::move(group)), done_(std::move(done)) {
    if (group_) group_->enter();
}

Membership::~Membership() {
    // Set before leave(), so a thread that is no longer counted already reads as ended in keep().
    // A moved-from Membership holds null pointers and skips both steps.
    if (done_) done_->store(true);
    if (group_) group_->leave();
}

void Membership::adopt_thread() const { t_member_of = group_.get(); }

}  // namespace common
