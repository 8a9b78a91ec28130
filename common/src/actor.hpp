// The actor kit: a bounded multi-producer single-consumer queue, a one-shot reply channel and a
// registry of listeners kept under ids.
//
// Queue: `auto [tx, rx] = common::make_queue<Message>(capacity);`
//  - `Sender<T>` is a cheap copyable handle. `try_post` never waits and drops the message when the
//    queue is full or closed (notifications, packets); `post` waits for room in the queue (never
//    for the actor to act) and gives up when the queue closes (queries, notices that must not be
//    lost); `post_over` never waits and never drops for lack of room (the few control messages,
//    stop and registrations, that must neither stall their sender nor be lost).
//  - The queue closes for the receiver when the last sender goes, after every message already in
//    it has been delivered; it closes for the senders when the receiver goes or calls `close()`.
//  - `Receiver<T>` receives blocking (thread actors: `recv`, `recv_for`, `try_recv`) or awaitable
//    (coroutine actors: `co_await rx.async_recv()`); the awaitable form wakes the waiting
//    coroutine on its own executor. `co_await rx.async_recv_queued()` takes what is already
//    queued at once, yielding to the executor every kRecvBurst messages.
// Asio's experimental channels are not used: their close discards buffered messages, senders
// waiting for room are not woken on close, and they have no blocking receive.
//
// OneShot: `auto [tx, rx] = common::oneshot<Reply>();` carries one reply; a sender dropped without
// sending reads as a closed channel (nullopt) on the receiving side.
//
// ListenerRegistry: listeners under unsigned ids from a counter starting at 0.
//
// BatchedWakeups: while one lives on a thread, that thread's posts to a coroutine receiver that
// waits in async_recv leave the messages queued and the receiver waiting; the scope's end wakes
// each such receiver once. A burst of notices (one batch of packets) then costs one hand-over
// to the receiver's executor, not one per message.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace common {

// Capacity of a queue that never refuses a message for lack of room.
inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
// Messages that async_recv_queued takes at once in a row before it goes through the executor.
inline constexpr std::size_t kRecvBurst = 256;

namespace detail {

// Runs the completion of an asynchronous receive on the handler's own executor, never inline:
// the caller may be another thread (a sender) or the initiating function itself.
template <class Handler, class V>
void complete_later(Handler&& handler, V&& value) {
    auto ex = boost::asio::get_associated_executor(handler);
    boost::asio::post(ex, [h = std::forward<Handler>(handler), v = std::forward<V>(value)]() mutable {
        auto slot = boost::asio::get_associated_cancellation_slot(h);
        if (slot.is_connected()) slot.clear();
        std::move(h)(std::move(v));
    });
}

// A waiting asynchronous receive, type-erased: calling it completes the receive on the
// handler's own executor.
template <class T>
class Waiter {
public:
    template <class Handler>
        requires(!std::is_same_v<std::decay_t<Handler>, Waiter>)
    explicit Waiter(Handler&& h) : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(h))) {}
    void operator()(std::optional<T> v) && {
        auto impl = std::move(impl_);
        impl->complete(std::move(v));
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void complete(std::optional<T> v) = 0;
    };
    template <class H>
    struct Impl final : Base {
        template <class A>
        explicit Impl(A&& a) : h(std::forward<A>(a)) {}
        void complete(std::optional<T> v) override { complete_later(std::move(h), std::move(v)); }
        H h;
    };
    std::unique_ptr<Base> impl_;
};

// Destroys the receives still waiting on queues when their execution context shuts down, as
// Asio does with its own pending operations. Without it a waiting coroutine would outlive its
// io_context inside the queue, and the last sender going later would post to a dead executor.
class WaiterReaper final : public boost::asio::execution_context::service {
public:
    using key_type = WaiterReaper;
    inline static boost::asio::execution_context::id id;
    explicit WaiterReaper(boost::asio::execution_context& ctx) : service(ctx) {}

    void add(std::weak_ptr<void> alive, std::function<void()> reap) {
        std::lock_guard lk(mu_);
        if (entries_.size() >= prune_at_) {
            std::erase_if(entries_, [](const Entry& e) { return e.alive.expired(); });
            prune_at_ = std::max<std::size_t>(64, 2 * entries_.size());
        }
        entries_.push_back({std::move(alive), std::move(reap)});
    }

private:
    struct Entry {
        std::weak_ptr<void> alive;
        std::function<void()> reap;
    };
    void shutdown() override {
        std::vector<Entry> all;
        {
            std::lock_guard lk(mu_);
            all.swap(entries_);
        }
        for (auto& e : all) e.reap();
    }
    std::mutex mu_;
    std::vector<Entry> entries_;
    std::size_t prune_at_ = 64;
};

// Called with st->mu held, right before a receive starts waiting: ties the waiter to the
// execution context of its handler so that the context's shutdown destroys it.
template <class State, class Handler>
void track_waiter_locked(const std::shared_ptr<State>& st, const Handler& handler) {
    auto ex = boost::asio::get_associated_executor(handler);
    boost::asio::execution_context& ctx = boost::asio::query(ex, boost::asio::execution::context);
    st->waiter_ctx = &ctx;
    if (st->reaper_ctx == &ctx) return;
    st->reaper_ctx = &ctx;
    std::weak_ptr<State> w(st);
    boost::asio::use_service<WaiterReaper>(ctx).add(w, [w, c = static_cast<const void*>(&ctx)] {
        auto s = w.lock();
        if (!s) return;
        std::optional<typename State::Waiter> h;
        {
            std::lock_guard l(s->mu);
            if (s->waiter && s->waiter_ctx == c) {
                h.emplace(std::move(*s->waiter));
                s->waiter.reset();
            }
        }
        h.reset();  // outside the lock: the waiting coroutine may own the receiver
    });
}

// Called with st->mu held: makes `handler` the receive's one waiter. A cancellation through the
// handler's slot completes it with nothing, unless a value or a newer wait came first.
template <class T, class State, class Handler>
void park_waiter_locked(const std::shared_ptr<State>& st, Handler handler) {
    const std::uint64_t gen = ++st->waiter_gen;
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
        slot.assign([w = std::weak_ptr<State>(st), gen](boost::asio::cancellation_type) {
            auto s = w.lock();
            if (!s) return;
            std::unique_lock l(s->mu);
            if (!s->waiter || s->waiter_gen != gen) return;
            auto h = std::move(*s->waiter);
            s->waiter.reset();
            l.unlock();
            std::move(h)(std::optional<T>());
        });
    }
    track_waiter_locked(st, handler);
    st->waiter.emplace(std::move(handler));
}

// A queue whose waiting receiver a BatchedWakeups scope wakes at its end.
struct DeferredWake {
    virtual ~DeferredWake() = default;
    virtual void wake_deferred() = 0;
};

// Queues whose wake-up waits for the end of the thread's BatchedWakeups scope (none: no scope).
inline thread_local std::vector<std::shared_ptr<DeferredWake>>* deferred_wakes = nullptr;

template <class T>
struct QueueState final : DeferredWake {
    using Waiter = detail::Waiter<T>;

    explicit QueueState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

    std::mutex mu;
    std::condition_variable not_empty;  // the receiver waits here
    std::condition_variable not_full;   // senders in post() wait here
    std::deque<T> items;
    const std::size_t capacity;
    std::size_t senders = 0;
    bool receiver_open = true;  // false once the receiver is gone or closed the queue
    std::optional<Waiter> waiter;  // a coroutine waiting in async_recv
    std::uint64_t waiter_gen = 0;
    const void* waiter_ctx = nullptr;  // execution context of the waiter
    const void* reaper_ctx = nullptr;  // context whose shutdown reaps this queue's waiter
    bool wake_pending = false;  // listed in a BatchedWakeups scope, which wakes the waiter

    bool drained_and_closed() const { return items.empty() && senders == 0; }

    void wake_deferred() override {
        std::unique_lock lk(mu);
        wake_pending = false;
        auto w = take_waiter_locked();
        lk.unlock();
        if (!w) return;
        not_full.notify_one();
        std::move(w->first)(std::move(w->second));
    }

    // Called with the lock held after an item was pushed or the last sender went: hands the
    // front item (or the end) to a waiting coroutine. The caller completes it after unlocking.
    std::optional<std::pair<Waiter, std::optional<T>>> take_waiter_locked() {
        if (!waiter) return std::nullopt;
        std::optional<T> v;
        if (!items.empty()) {
            v.emplace(std::move(items.front()));
            items.pop_front();
        } else if (senders != 0) {
            return std::nullopt;
        }
        std::pair<Waiter, std::optional<T>> out{std::move(*waiter), std::move(v)};
        waiter.reset();
        return out;
    }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& o) : st_(o.st_) { attach(); }
    Sender(Sender&& o) noexcept : st_(std::move(o.st_)) {}
    Sender& operator=(const Sender& o) {
        if (this != &o) {
            Sender tmp(o);
            swap(tmp);
        }
        return *this;
    }
    Sender& operator=(Sender&& o) noexcept {
        if (this != &o) {
            Sender tmp(std::move(o));
            swap(tmp);
        }
        return *this;
    }
    ~Sender() { detach(); }
    void swap(Sender& o) noexcept { st_.swap(o.st_); }

    // Never waits. False when the queue is full or closed (the message is dropped).
    bool try_post(T msg) {
        if (!st_) return false;
        std::unique_lock lk(st_->mu);
        if (!st_->receiver_open || st_->items.size() >= st_->capacity) return false;
        return push_locked(lk, std::move(msg));
    }

    // Waits for room in the queue. False when the queue is (or becomes) closed.
    bool post(T msg) {
        if (!st_) return false;
        std::unique_lock lk(st_->mu);
        st_->not_full.wait(lk, [&] { return !st_->receiver_open || st_->items.size() < st_->capacity; });
        if (!st_->receiver_open) return false;
        return push_locked(lk, std::move(msg));
    }

    // Never waits and never drops for lack of room: the message goes in even when the queue is
    // full (over its capacity). False only when the queue is closed. For the rare control messages
    // whose sender must not stall and whose loss would be a fault (stop, registrations); never for
    // a stream of messages, which would grow the queue without bound.
    bool post_over(T msg) {
        if (!st_) return false;
        std::unique_lock lk(st_->mu);
        if (!st_->receiver_open) return false;
        return push_locked(lk, std::move(msg));
    }

    // Messages waiting in the queue.
    std::size_t size() const {
        if (!st_) return 0;
        std::lock_guard lk(st_->mu);
        return st_->items.size();
    }
    std::size_t capacity() const { return st_ ? st_->capacity : 0; }
    // True when the receiver is gone or closed the queue (or this handle is empty).
    bool is_closed() const {
        if (!st_) return true;
        std::lock_guard lk(st_->mu);
        return !st_->receiver_open;
    }
    // True for a handle made by make_queue or copied from one (not default-constructed or moved from).
    bool valid() const { return st_ != nullptr; }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_queue(std::size_t capacity);

    explicit Sender(std::shared_ptr<detail::QueueState<T>> st) : st_(std::move(st)) { attach(); }

    void attach() {
        if (!st_) return;
        std::lock_guard lk(st_->mu);
        ++st_->senders;
    }
    void detach() {
        if (!st_) return;
        auto st = std::move(st_);
        std::unique_lock lk(st->mu);
        if (--st->senders != 0) return;
        auto w = st->take_waiter_locked();
        lk.unlock();
        st->not_empty.notify_all();
        if (w) std::move(w->first)(std::move(w->second));
    }
    bool push_locked(std::unique_lock<std::mutex>& lk, T&& msg) {
        st_->items.push_back(std::move(msg));
        if (st_->waiter && detail::deferred_wakes) {
            // The scope's end wakes the receiver, with whatever else this burst posts to it.
            const bool first = !st_->wake_pending;
            st_->wake_pending = true;
            lk.unlock();
            if (first) detail::deferred_wakes->push_back(st_);
            return true;
        }
        auto w = st_->take_waiter_locked();
        lk.unlock();
        if (w) {
            // The item went straight to the waiting coroutine: there is room again.
            st_->not_full.notify_one();
            std::move(w->first)(std::move(w->second));
        } else {
            st_->not_empty.notify_one();
        }
        return true;
    }

    std::shared_ptr<detail::QueueState<T>> st_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            shut();
            st_ = std::move(o.st_);
            taken_at_once_ = o.taken_at_once_;
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { shut(); }

    // Blocks for the next message; nullopt once every sender is gone and the queue is drained.
    std::optional<T> recv() {
        if (!st_) return std::nullopt;
        std::unique_lock lk(st_->mu);
        st_->not_empty.wait(lk, [&] { return !st_->items.empty() || st_->senders == 0; });
        return pop_locked(lk);
    }

    // Like recv, giving up after `timeout` (nullopt; tell the cases apart with is_finished()).
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!st_) return std::nullopt;
        std::unique_lock lk(st_->mu);
        st_->not_empty.wait_for(lk, timeout, [&] { return !st_->items.empty() || st_->senders == 0; });
        return pop_locked(lk);
    }

    // Never waits: the next message if one is queued.
    std::optional<T> try_recv() {
        if (!st_) return std::nullopt;
        std::unique_lock lk(st_->mu);
        return pop_locked(lk);
    }

    // Awaitable receive for coroutine actors: `std::optional<T> m = co_await rx.async_recv();`
    // Completes on the awaiting coroutine's executor with the next message, or nullopt once
    // every sender is gone and the queue is drained, or nullopt when the operation is cancelled
    // through its cancellation slot (e.g. a losing branch of `||`). One receive at a time.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_recv(Token&& token = {}) {
        return boost::asio::async_initiate<Token, void(std::optional<T>)>(
            [st = st_](auto handler) { initiate(st, std::move(handler)); }, token);
    }

    // Awaitable receive for coroutine actors whose messages come in bursts: a message already
    // queued is taken at once, without the hand-over to the executor (a thread woken per message)
    // that async_recv makes. After `burst` messages so taken in a row, or when nothing is queued,
    // it receives as async_recv does, so other work on the executor still gets its turn.
    boost::asio::awaitable<std::optional<T>> async_recv_queued(std::size_t burst = kRecvBurst) {
        if (taken_at_once_ < burst) {
            if (std::optional<T> m = try_recv()) {
                ++taken_at_once_;
                co_return m;
            }
        }
        taken_at_once_ = 0;
        co_return co_await async_recv();
    }

    // Refuses further messages (senders see a closed queue); those already queued can still be
    // received.
    void close() {
        if (!st_) return;
        {
            std::lock_guard lk(st_->mu);
            st_->receiver_open = false;
        }
        st_->not_full.notify_all();
    }

    // True when every sender is gone and nothing is left to receive.
    bool is_finished() const {
        if (!st_) return true;
        std::lock_guard lk(st_->mu);
        return st_->drained_and_closed();
    }
    std::size_t size() const {
        if (!st_) return 0;
        std::lock_guard lk(st_->mu);
        return st_->items.size();
    }
    std::size_t capacity() const { return st_ ? st_->capacity : 0; }
    bool valid() const { return st_ != nullptr; }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_queue(std::size_t capacity);
    using State = detail::QueueState<T>;

    explicit Receiver(std::shared_ptr<State> st) : st_(std::move(st)) {}

    std::optional<T> pop_locked(std::unique_lock<std::mutex>& lk) {
        if (st_->items.empty()) return std::nullopt;
        std::optional<T> v(std::move(st_->items.front()));
        st_->items.pop_front();
        lk.unlock();
        st_->not_full.notify_one();
        return v;
    }

    template <class Handler>
    static void initiate(const std::shared_ptr<State>& st, Handler handler) {
        if (!st) {
            detail::complete_later(std::move(handler), std::optional<T>());
            return;
        }
        std::unique_lock lk(st->mu);
        if (!st->items.empty() || st->senders == 0 || st->waiter) {
            // Ready now (or a second concurrent receive, which gets nothing).
            std::optional<T> v;
            if (!st->waiter && !st->items.empty()) {
                v.emplace(std::move(st->items.front()));
                st->items.pop_front();
            }
            lk.unlock();
            st->not_full.notify_one();
            detail::complete_later(std::move(handler), std::move(v));
            return;
        }
        detail::park_waiter_locked<T>(st, std::move(handler));
    }

    void shut() {
        if (!st_) return;
        auto st = std::move(st_);
        std::deque<T> dropped;
        std::optional<typename State::Waiter> w;
        {
            std::lock_guard lk(st->mu);
            st->receiver_open = false;
            dropped.swap(st->items);
            if (st->waiter) {
                w.emplace(std::move(*st->waiter));
                st->waiter.reset();
            }
        }
        st->not_full.notify_all();
        // Destroyed outside the lock: a message or a waiting coroutine may own other handles.
        dropped.clear();
        w.reset();
    }

    std::shared_ptr<State> st_;
    std::size_t taken_at_once_ = 0;  // async_recv_queued's messages since it last went through the executor
};

// Defers the wake-ups of coroutine receivers posted to by this thread until the scope ends (see
// the top). A scope inside another adds nothing: the outer one wakes.
class BatchedWakeups {
public:
    BatchedWakeups() {
        if (!detail::deferred_wakes) {
            detail::deferred_wakes = &queues_;
            owner_ = true;
        }
    }
    ~BatchedWakeups() {
        if (!owner_) return;
        // Wakes may post further (a completion run inline): they are not deferred any more.
        detail::deferred_wakes = nullptr;
        for (auto& q : queues_) q->wake_deferred();
    }
    BatchedWakeups(const BatchedWakeups&) = delete;
    BatchedWakeups& operator=(const BatchedWakeups&) = delete;

private:
    std::vector<std::shared_ptr<detail::DeferredWake>> queues_;
    bool owner_ = false;
};

// A bounded queue of `capacity` messages (at least 1; kUnbounded for no limit).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue(std::size_t capacity) {
    auto st = std::make_shared<detail::QueueState<T>>(capacity);
    return {Sender<T>(st), Receiver<T>(st)};
}

// Names for the two ends: `Queue<Message>::Sender`, `Queue<Message>::Receiver`.
template <class T>
struct Queue {
    using Sender = common::Sender<T>;
    using Receiver = common::Receiver<T>;
};

// ---------------------------------------------------------------------------------------------
// One-shot reply channel.

namespace detail {
template <class T>
struct OneShotState {
    using Waiter = detail::Waiter<T>;
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> value;
    bool sender_open = true;    // the sender neither sent nor went
    bool receiver_open = true;
    bool taken = false;         // the value was handed out
    std::optional<Waiter> waiter;
    std::uint64_t waiter_gen = 0;
    const void* waiter_ctx = nullptr;
    const void* reaper_ctx = nullptr;
};
}  // namespace detail

template <class T>
class OneShotReceiver;

template <class T>
class OneShotSender {
public:
    OneShotSender() = default;
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& o) noexcept {
        if (this != &o) {
            finish(std::nullopt);
            st_ = std::move(o.st_);
        }
        return *this;
    }
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;
    ~OneShotSender() { finish(std::nullopt); }

    // Sends the reply; false when it was already sent or the receiver is gone (value dropped).
    bool send(T value) {
        if (!st_) return false;
        return finish(std::optional<T>(std::move(value)));
    }
    bool is_closed() const {
        if (!st_) return true;
        std::lock_guard lk(st_->mu);
        return !st_->receiver_open;
    }

private:
    template <class U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> st) : st_(std::move(st)) {}

    bool finish(std::optional<T> v) {
        if (!st_) return false;
        auto st = std::move(st_);
        std::unique_lock lk(st->mu);
        if (!st->sender_open) return false;
        st->sender_open = false;
        const bool delivered = v.has_value() && st->receiver_open;
        if (delivered) st->value = std::move(v);
        std::optional<typename detail::OneShotState<T>::Waiter> w;
        std::optional<T> out;
        if (st->waiter) {
            w.emplace(std::move(*st->waiter));
            st->waiter.reset();
            out = std::move(st->value);
            st->value.reset();
            st->taken = true;
        }
        lk.unlock();
        st->cv.notify_all();
        if (w) std::move(*w)(std::move(out));
        return delivered;
    }

    std::shared_ptr<detail::OneShotState<T>> st_;
};

template <class T>
class OneShotReceiver {
public:
    OneShotReceiver() = default;
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&& o) noexcept {
        if (this != &o) {
            shut();
            st_ = std::move(o.st_);
        }
        return *this;
    }
    OneShotReceiver(const OneShotReceiver&) = delete;
    OneShotReceiver& operator=(const OneShotReceiver&) = delete;
    ~OneShotReceiver() { shut(); }

    // Blocks for the reply; nullopt when the sender went without sending ("channel closed")
    // or the reply was already taken.
    std::optional<T> recv() {
        if (!st_) return std::nullopt;
        std::unique_lock lk(st_->mu);
        st_->cv.wait(lk, [&] { return !st_->sender_open; });
        return take_locked();
    }
    // Like recv, giving up after `timeout`.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!st_) return std::nullopt;
        std::unique_lock lk(st_->mu);
        st_->cv.wait_for(lk, timeout, [&] { return !st_->sender_open; });
        return take_locked();
    }
    std::optional<T> try_recv() {
        if (!st_) return std::nullopt;
        std::unique_lock lk(st_->mu);
        return take_locked();
    }
    // True once the sender sent or went (a receive no longer waits).
    bool is_ready() const {
        if (!st_) return true;
        std::lock_guard lk(st_->mu);
        return !st_->sender_open;
    }

    // Awaitable receive: `std::optional<T> r = co_await rx.async_recv();` nullopt when the
    // sender went without sending, or on cancellation through the cancellation slot.
    template <class Token = boost::asio::use_awaitable_t<>>
    auto async_recv(Token&& token = {}) {
        return boost::asio::async_initiate<Token, void(std::optional<T>)>(
            [st = st_](auto handler) { initiate(st, std::move(handler)); }, token);
    }

private:
    template <class U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();
    using State = detail::OneShotState<T>;
    explicit OneShotReceiver(std::shared_ptr<State> st) : st_(std::move(st)) {}

    std::optional<T> take_locked() {
        if (st_->sender_open || st_->taken) return std::nullopt;
        st_->taken = true;
        std::optional<T> v = std::move(st_->value);
        st_->value.reset();
        return v;
    }

    template <class Handler>
    static void initiate(const std::shared_ptr<State>& st, Handler handler) {
        if (!st) {
            detail::complete_later(std::move(handler), std::optional<T>());
            return;
        }
        std::unique_lock lk(st->mu);
        if (!st->sender_open || st->taken || st->waiter) {
            std::optional<T> v;
            if (!st->sender_open && !st->taken && !st->waiter) {
                st->taken = true;
                v = std::move(st->value);
                st->value.reset();
            }
            lk.unlock();
            detail::complete_later(std::move(handler), std::move(v));
            return;
        }
        detail::park_waiter_locked<T>(st, std::move(handler));
    }

    void shut() {
        if (!st_) return;
        auto st = std::move(st_);
        std::optional<T> dropped;
        std::optional<typename State::Waiter> w;
        {
            std::lock_guard lk(st->mu);
            st->receiver_open = false;
            dropped = std::move(st->value);
            st->value.reset();
            if (st->waiter) {
                w.emplace(std::move(*st->waiter));
                st->waiter.reset();
            }
        }
        dropped.reset();
        w.reset();
    }

    std::shared_ptr<State> st_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
    auto st = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(st), OneShotReceiver<T>(st)};
}

template <class T>
struct OneShot {
    using Sender = OneShotSender<T>;
    using Receiver = OneShotReceiver<T>;
};

// ---------------------------------------------------------------------------------------------
// Listener registry: listeners kept under unsigned ids, told in id order. Thread-safe; the lock
// is held only to copy or change the map, never while a listener is called.

template <class L>
class ListenerRegistry {
public:
    using Id = std::uint64_t;

    // Keeps the listener under the next id from the counter (the first is 0) and returns it.
    Id add(std::shared_ptr<L> listener) {
        const Id id = next_id();
        insert(id, std::move(listener));
        return id;
    }
    // Takes the next id without registering anything (for handles that register by message).
    Id next_id() { return counter_.fetch_add(1, std::memory_order_relaxed); }
    // Keeps the listener under `id`, replacing (and dropping) one kept there before.
    void insert(Id id, std::shared_ptr<L> listener) {
        std::shared_ptr<L> old;
        std::lock_guard lk(mu_);
        auto& slot = map_[id];
        old = std::move(slot);
        slot = std::move(listener);
    }
    // Drops the listener kept under `id`; false when there was none.
    bool remove(Id id) {
        std::shared_ptr<L> old;
        std::lock_guard lk(mu_);
        auto it = map_.find(id);
        if (it == map_.end()) return false;
        old = std::move(it->second);
        map_.erase(it);
        return true;
    }
    std::vector<std::pair<Id, std::shared_ptr<L>>> snapshot() const {
        std::lock_guard lk(mu_);
        return {map_.begin(), map_.end()};
    }
    // Calls f(L&) on every listener of a snapshot, so a listener may add or remove listeners.
    template <class F>
    void for_each(F&& f) const {
        for (auto& [id, l] : snapshot()) {
            if (l) f(*l);
        }
    }
    std::size_t size() const {
        std::lock_guard lk(mu_);
        return map_.size();
    }
    bool empty() const { return size() == 0; }
    void clear() {
        std::map<Id, std::shared_ptr<L>> old;
        std::lock_guard lk(mu_);
        old.swap(map_);
    }

private:
    mutable std::mutex mu_;
    std::map<Id, std::shared_ptr<L>> map_;
    std::atomic<Id> counter_{0};
};

}  // namespace common
