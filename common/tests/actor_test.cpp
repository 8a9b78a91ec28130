#include "common/src/actor.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

TEST(Queue, TryPostDropsWhenFull) {
    auto [tx, rx] = common::make_queue<int>(2);
    EXPECT_EQ(tx.capacity(), 2u);
    EXPECT_TRUE(tx.try_post(1));
    EXPECT_TRUE(tx.try_post(2));
    EXPECT_FALSE(tx.try_post(3));  // full: dropped
    EXPECT_EQ(tx.size(), 2u);
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_TRUE(tx.try_post(4));
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), 4);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Queue, ZeroCapacityHoldsOne) {
    auto [tx, rx] = common::make_queue<int>(0);
    EXPECT_TRUE(tx.try_post(1));
    EXPECT_FALSE(tx.try_post(2));
}

TEST(Queue, ClosesWhenLastSenderGoesAfterDeliveringBufferedMessages) {
    auto [tx, rx] = common::make_queue<std::string>(8);
    {
        auto tx2 = tx;  // copies count as handles too
        EXPECT_TRUE(tx2.try_post("a"));
        tx = {};  // first handle gone; the copy keeps the queue open
        EXPECT_FALSE(rx.is_finished());
        EXPECT_TRUE(tx2.try_post("b"));
    }
    EXPECT_EQ(rx.recv(), "a");
    EXPECT_EQ(rx.recv(), "b");
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_TRUE(rx.is_finished());
    EXPECT_EQ(rx.recv_for(1ms), std::nullopt);
}

TEST(Queue, ReceiverGoneClosesSendersAndDropsQueued) {
    auto [tx, rx] = common::make_queue<std::shared_ptr<int>>(4);
    auto payload = std::make_shared<int>(7);
    EXPECT_TRUE(tx.try_post(payload));
    EXPECT_FALSE(tx.is_closed());
    rx = {};
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(payload.use_count(), 1);  // the queued copy was dropped with the queue
    EXPECT_FALSE(tx.try_post(payload));
    EXPECT_FALSE(tx.post(payload));
}

TEST(Queue, ExplicitCloseKeepsQueuedMessages) {
    auto [tx, rx] = common::make_queue<int>(4);
    EXPECT_TRUE(tx.try_post(1));
    rx.close();
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.try_post(2));
    EXPECT_EQ(rx.try_recv(), 1);
}

TEST(Queue, PostWaitsForRoomThenSucceeds) {
    auto [tx, rx] = common::make_queue<int>(1);
    ASSERT_TRUE(tx.try_post(1));
    std::atomic<bool> posted{false};
    std::thread producer([&, tx = tx]() mutable {
        EXPECT_TRUE(tx.post(2));
        posted = true;
    });
    // The producer cannot finish before there is room: it only returns after the first receive.
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    producer.join();
    EXPECT_TRUE(posted);
}

TEST(Queue, PostGivesUpWhenQueueCloses) {
    auto [tx, rx] = common::make_queue<int>(1);
    ASSERT_TRUE(tx.try_post(1));
    std::thread producer([tx = tx]() mutable { EXPECT_FALSE(tx.post(2)); });
    // The producer is most likely waiting for room by now; whether it is or not, the close must
    // make its post fail (it can never find room: nothing is received).
    std::this_thread::sleep_for(5ms);
    rx = {};
    producer.join();
}

TEST(Queue, PostOverNeitherWaitsNorDropsForLackOfRoom) {
    auto [tx, rx] = common::make_queue<int>(1);
    ASSERT_TRUE(tx.try_post(1));
    EXPECT_TRUE(tx.post_over(2));  // full: goes in over the capacity, at once
    EXPECT_EQ(tx.size(), 2u);
    EXPECT_FALSE(tx.try_post(3));  // the capacity still holds for everything else
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_FALSE(tx.try_post(3));
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_TRUE(tx.try_post(3));
    rx.close();
    EXPECT_FALSE(tx.post_over(4));  // a closed queue refuses it
    EXPECT_EQ(rx.try_recv(), 3);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Queue, RecvForTimesOutOnEmptyOpenQueue) {
    auto [tx, rx] = common::make_queue<int>(1);
    EXPECT_EQ(rx.recv_for(1ms), std::nullopt);
    EXPECT_FALSE(rx.is_finished());
}

TEST(Queue, EmptyHandlesAreClosed) {
    common::Sender<int> tx;
    common::Receiver<int> rx;
    EXPECT_FALSE(tx.try_post(1));
    EXPECT_FALSE(tx.post(1));
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Queue, CrossThreadStressDeliversEverythingInPerSenderOrder) {
    constexpr int kSenders = 4;
    constexpr int kPerSender = 2000;
    auto [tx, rx] = common::make_queue<std::pair<int, int>>(16);
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
        threads.emplace_back([s, tx = tx]() mutable {
            for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(tx.post({s, i}));
        });
    }
    tx = {};
    std::vector<int> next(kSenders, 0);
    int total = 0;
    while (auto m = rx.recv()) {
        ASSERT_EQ(m->second, next[m->first]) << "sender " << m->first;
        ++next[m->first];
        ++total;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(total, kSenders * kPerSender);
}

// Spawns a coroutine that keeps every message in `got` until the queue ends (then sets `ended`),
// receiving with async_recv, or with async_recv_queued(burst) when a burst is given.
void spawn_receiver(asio::io_context& io, common::Receiver<int>& rx, std::vector<int>& got, bool& ended,
                    std::optional<std::size_t> burst = std::nullopt) {
    asio::co_spawn(
        io,
        [&rx, &got, &ended, burst]() -> asio::awaitable<void> {
            for (;;) {
                std::optional<int> m;
                if (burst) {
                    m = co_await rx.async_recv_queued(*burst);
                } else {
                    m = co_await rx.async_recv();
                }
                if (!m) break;
                got.push_back(*m);
            }
            ended = true;
        },
        asio::detached);
}

TEST(QueueAsync, CoroutineReceivesUntilClosed) {
    asio::io_context io;
    auto [tx, rx] = common::make_queue<int>(4);
    std::vector<int> got;
    bool ended = false;
    spawn_receiver(io, rx, got, ended);
    EXPECT_TRUE(tx.try_post(1));  // queued before the coroutine starts
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 2; i <= 50; ++i) ASSERT_TRUE(tx.post(i));
    });
    io.run();  // returns once the coroutine ends, i.e. after the queue closed
    producer.join();
    EXPECT_TRUE(ended);
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i + 1);
}

// What is queued is taken without a turn through the executor, but never more than the burst in a
// row: other work on the executor (here a handler that looks at the progress and posts itself
// again) runs in between.
TEST(QueueAsync, QueuedMessagesAreTakenAtOnceUpToTheBurst) {
    asio::io_context io;
    auto [tx, rx] = common::make_queue<int>(16);
    std::vector<int> got;
    bool ended = false;
    spawn_receiver(io, rx, got, ended, 3);
    io.poll();  // the coroutine now waits on the empty queue
    for (int i = 1; i <= 7; ++i) ASSERT_TRUE(tx.try_post(i));
    tx = {};
    std::vector<std::size_t> seen;
    std::function<void()> look = [&] {
        seen.push_back(got.size());
        if (!ended) asio::post(io, look);
    };
    asio::post(io, look);
    io.restart();
    io.run();
    EXPECT_TRUE(ended);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    // 1 woke the coroutine; 2 to 4 were taken at once; 5 came through the executor, 6 and 7 at once.
    EXPECT_EQ(seen, (std::vector<std::size_t>{4, 7, 7}));
}

TEST(QueueAsync, CancellationCompletesWithNullopt) {
    asio::io_context io;
    auto [tx, rx] = common::make_queue<int>(4);
    asio::cancellation_signal signal;
    std::optional<std::optional<int>> result;
    rx.async_recv(asio::bind_cancellation_slot(
        signal.slot(), asio::bind_executor(io, [&](std::optional<int> v) { result = v; })));
    io.poll();
    EXPECT_FALSE(result.has_value());
    signal.emit(asio::cancellation_type::terminal);
    io.restart();  // poll() found no work and stopped the context
    io.run();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    // The queue still works after a cancelled receive.
    EXPECT_TRUE(tx.try_post(9));
    EXPECT_EQ(rx.try_recv(), 9);
}

// A deferred receive racing another wait in a parallel group, bound to the coroutine's strand:
// the message a sender thread posts completes it there, so the group cancels the other wait on
// the strand too, never on the sender's or the system executor's thread.
TEST(QueueAsync, BoundReceiveInAGroupCancelsTheOtherWaitOnItsExecutor) {
    asio::io_context io;
    auto [tx, rx] = common::make_queue<int>(4);
    auto strand = asio::make_strand(io);
    std::atomic<bool> waiting{false};
    std::optional<int> got;
    bool cancelled_in_strand = false;
    asio::co_spawn(
        strand,
        [&, rx = std::move(rx)]() mutable -> asio::awaitable<void> {
            const auto ex = co_await asio::this_coro::executor;
            // A wait that only ends when cancelled, noting where the cancellation ran.
            auto until_cancelled = asio::async_initiate<decltype(asio::deferred), void()>(
                [&, ex](auto handler) {
                    auto slot = asio::get_associated_cancellation_slot(handler);
                    // Held apart from the slot, which the handler's own state owns.
                    auto h = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
                    slot.assign([&, h, ex](asio::cancellation_type) {
                        cancelled_in_strand = strand.running_in_this_thread();
                        asio::post(ex, [h] {
                            auto done = std::move(**h);
                            h->reset();
                            std::move(done)();
                        });
                    });
                },
                asio::deferred);
            auto group = asio::experimental::make_parallel_group(
                rx.async_recv(asio::bind_executor(ex, asio::deferred)), std::move(until_cancelled));
            waiting = true;
            auto [order, message] = co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
            EXPECT_EQ(order[0], 0u);
            got = message;
        },
        asio::detached);
    std::thread runner([&io] { io.run(); });
    while (!waiting) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(10ms);  // the receive is parked by now
    EXPECT_TRUE(tx.try_post(7));
    runner.join();
    EXPECT_EQ(got, 7);
    EXPECT_TRUE(cancelled_in_strand);
}

TEST(QueueAsync, BatchedWakeupsWakeTheWaitingReceiverOnceAtScopeEnd) {
    asio::io_context io;
    auto [tx, rx] = common::make_queue<int>(8);
    std::vector<std::optional<int>> got;
    const auto receive = [&rx = rx, &got, &io] {
        rx.async_recv(asio::bind_executor(io, [&got](std::optional<int> v) { got.push_back(v); }));
    };
    receive();
    io.poll();
    {
        common::BatchedWakeups outer;
        {
            common::BatchedWakeups inner;  // nested: the outer scope wakes
            EXPECT_TRUE(tx.try_post(1));
        }
        EXPECT_TRUE(tx.try_post(2));
        io.restart();
        io.poll();
        EXPECT_TRUE(got.empty());  // still waiting while the scope lives
    }
    io.restart();
    io.poll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(rx.try_recv(), 2);  // the rest of the burst stays queued, in order

    // A receive cancelled during the scope leaves the messages for the next receive.
    asio::cancellation_signal signal;
    std::optional<std::optional<int>> cancelled;
    rx.async_recv(asio::bind_cancellation_slot(
        signal.slot(), asio::bind_executor(io, [&](std::optional<int> v) { cancelled = v; })));
    {
        common::BatchedWakeups scope;
        EXPECT_TRUE(tx.try_post(3));
        signal.emit(asio::cancellation_type::terminal);
    }
    io.restart();
    io.poll();
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(*cancelled, std::nullopt);
    EXPECT_EQ(rx.try_recv(), 3);

    // Without a scope a post wakes the receiver at once again.
    got.clear();
    receive();
    EXPECT_TRUE(tx.try_post(4));
    io.restart();
    io.poll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], 4);
}

TEST(OneShot, DeliversReply) {
    auto [tx, rx] = common::oneshot<std::string>();
    std::thread t([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send("pong")); });
    EXPECT_EQ(rx.recv(), "pong");
    t.join();
    EXPECT_EQ(rx.try_recv(), std::nullopt);  // taken once
}

TEST(OneShot, ReplyThatNeverComesReadsAsClosed) {
    auto [tx, rx] = common::oneshot<int>();
    std::thread t([tx = std::move(tx)]() mutable { /* dropped without sending */ });
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_TRUE(rx.is_ready());
    t.join();
}

TEST(OneShot, RecvForTimesOutAndSendAfterReceiverGoneFails) {
    auto [tx, rx] = common::oneshot<int>();
    EXPECT_EQ(rx.recv_for(1ms), std::nullopt);
    EXPECT_FALSE(rx.is_ready());
    EXPECT_FALSE(tx.is_closed());
    rx = {};
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(1));
}

TEST(OneShot, SecondSendFails) {
    auto [tx, rx] = common::oneshot<int>();
    EXPECT_TRUE(tx.send(1));
    EXPECT_FALSE(tx.send(2));
    EXPECT_EQ(rx.recv(), 1);
}

TEST(OneShotAsync, AwaitsReplyOrClosure) {
    asio::io_context io;
    auto [tx1, rx1] = common::oneshot<int>();
    auto [tx2, rx2] = common::oneshot<int>();
    std::optional<int> r1, r2;
    bool done = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            r1 = co_await rx1.async_recv();
            r2 = co_await rx2.async_recv();
            done = true;
        },
        asio::detached);
    io.poll();
    std::thread t([a = std::move(tx1), b = std::move(tx2)]() mutable {
        a.send(5);
        b = {};  // never replies
    });
    io.run();
    t.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(r1, 5);
    EXPECT_EQ(r2, std::nullopt);
}

struct Listener {
    int id;
    std::vector<int>* seen;
    void on_event(int v) { seen->push_back(id * 100 + v); }
};

TEST(ListenerRegistry, IdsFromZeroReplaceAndRemove) {
    common::ListenerRegistry<Listener> reg;
    std::vector<int> seen;
    EXPECT_EQ(reg.add(std::make_shared<Listener>(Listener{1, &seen})), 0u);
    EXPECT_EQ(reg.add(std::make_shared<Listener>(Listener{2, &seen})), 1u);
    reg.for_each([](Listener& l) { l.on_event(7); });
    EXPECT_EQ(seen, (std::vector<int>{107, 207}));

    auto replaced = std::make_shared<Listener>(Listener{3, &seen});
    reg.insert(0, replaced);
    EXPECT_EQ(reg.size(), 2u);
    EXPECT_TRUE(reg.remove(1));
    EXPECT_FALSE(reg.remove(1));
    seen.clear();
    reg.for_each([](Listener& l) { l.on_event(1); });
    EXPECT_EQ(seen, (std::vector<int>{301}));
    EXPECT_EQ(reg.next_id(), 2u);
}

TEST(ListenerRegistry, ListenerMayRemoveItselfDuringNotice) {
    common::ListenerRegistry<Listener> reg;
    std::vector<int> seen;
    auto id = reg.add(std::make_shared<Listener>(Listener{1, &seen}));
    reg.for_each([&](Listener& l) {
        reg.remove(id);
        l.on_event(1);  // still alive: the snapshot holds it
    });
    EXPECT_EQ(seen, (std::vector<int>{101}));
    EXPECT_TRUE(reg.empty());
}

}  // namespace
