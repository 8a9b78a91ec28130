#include "common/src/threadgroup.hpp"

namespace common {
namespace {
thread_local std::shared_ptr<ThreadGroup> t_current;
thread_local const ThreadGroup* t_member_of = nullptr;
}  // namespace

ThreadGroup::Scope::Scope(std::shared_ptr<ThreadGroup> group) : previous_(std::move(t_current)) {
    t_current = std::move(group);
}

ThreadGroup::Scope::~Scope() { t_current = std::move(previous_); }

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

std::size_t ThreadGroup::running() const {
    std::lock_guard lk(mu_);
    return running_;
}

bool ThreadGroup::wait_idle(std::chrono::milliseconds timeout) {
    // A member waiting for its own group would wait for itself.
    if (is_member_thread()) return false;
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, timeout, [&] { return running_ == 0; });
}

Membership::Membership(std::shared_ptr<ThreadGroup> group) : group_(std::move(group)) {
    if (group_) group_->enter();
}

Membership::~Membership() {
    if (group_) group_->leave();
}

void Membership::adopt_thread() const { t_member_of = group_.get(); }

}  // namespace common
