/*
 * Tests the channel, oneshot, mutex and signal by spawning coroutines on asio contexts and
 * checking what they recorded. A spawned body does not start until its context is run, so a test
 * can arrange sends, drops and notifications before or after the receiver suspends. Results go
 * into locals captured by reference, which must stay alive while the coroutine can still run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "platform/async/async_mutex.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/async/signal.hpp"
#include "platform/async/unbounded_channel.hpp"

namespace {
using platform::async::AsyncMutex;
using platform::async::Oneshot;
using platform::async::Signal;
using platform::async::UnboundedChannel;

TEST(UnboundedChannel, delivers_in_order_from_foreign_threads_and_ends_when_senders_go) {
  asio::io_context io;
  auto [tx, rx] = UnboundedChannel<int>::make();
  std::vector<int> got;
  bool ended = false;
  asio::co_spawn(
      io,
      [&, rx = std::move(rx)]() mutable -> asio::awaitable<void> {
        while (auto v = co_await rx.receive()) got.push_back(*v);
        ended = true;
      },
      asio::detached);
  std::thread producer([tx = std::move(tx)] {
    for (int i = 0; i < 1000; ++i) tx.send(i);
  });
  // The thread's closure owns the only sender, so after the join all 1000 values are queued and
  // the channel is closed before the receiver first runs. It must still drain the queue before it
  // sees the end.
  producer.join();
  // Returns as soon as the coroutine finishes; the five seconds only bound a receiver that never
  // wakes.
  io.run_for(std::chrono::seconds(5));
  ASSERT_TRUE(ended);
  ASSERT_EQ(got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(UnboundedChannel, send_after_receiver_is_gone_fails_silently) {
  auto [tx, rx] = UnboundedChannel<int>::make();
  { auto gone = std::move(rx); }
  // The receiver was moved into a local of the block above, so it is already destroyed here.
  EXPECT_FALSE(tx.send(1));
  EXPECT_FALSE(tx.is_open());
}

TEST(UnboundedChannel, copied_senders_keep_the_channel_open) {
  asio::io_context io;
  auto [tx, rx] = UnboundedChannel<int>::make();
  // Once tx is moved out and dropped, this copy alone keeps the channel open.
  auto second = tx;
  { auto first = std::move(tx); }
  second.send(7);
  // b starts engaged, so finding it empty later proves that the second receive returned nothing.
  std::optional<int> a, b = 1;
  asio::co_spawn(
      io,
      [&, rx = std::move(rx), second = std::move(second)]() mutable -> asio::awaitable<void> {
        a = co_await rx.receive();
        { auto last = std::move(second); }
        // The last sender went just before this, with the queue empty, so the receive must end
        // instead of suspending for good.
        b = co_await rx.receive();
      },
      asio::detached);
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, std::nullopt);
}

TEST(UnboundedChannel, suspended_receiver_is_destroyed_with_its_context) {
  auto [tx, rx] = UnboundedChannel<int>::make();
  // The coroutine's closure becomes the sole owner of this pointer, so watch expires exactly when
  // that closure is destroyed.
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> watch = witness;
  {
    asio::io_context io;
    asio::co_spawn(
        io,
        [rx = std::move(rx), witness = std::move(witness)]() mutable -> asio::awaitable<void> {
          (void)co_await rx.receive();
        },
        asio::detached);
    // tx is still alive and sends nothing, so this run only brings the receiver to its suspension.
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(Oneshot, value_arrives_and_dropped_sender_closes) {
  asio::io_context io;
  auto [tx1, rx1] = Oneshot<std::string>::make();
  auto [tx2, rx2] = Oneshot<std::string>::make();
  std::optional<std::string> a, b = "unset";
  asio::co_spawn(
      io,
      [&, rx1 = std::move(rx1), rx2 = std::move(rx2)]() mutable -> asio::awaitable<void> {
        a = co_await rx1.receive();
        b = co_await rx2.receive();
      },
      asio::detached);
  // Suspends the receiver on rx1, so the send below has to wake a waiter. tx2 is dropped before
  // the loop runs again, so rx2 is already closed when it is first awaited.
  io.poll();
  EXPECT_TRUE(tx1.send("hola"));
  { auto gone = std::move(tx2); }
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(a, "hola");
  EXPECT_EQ(b, std::nullopt);
}

// Values sent from threads of their own while the receiver's context is destroyed: the context
// either drops the waiting receiver or waits until its handler is with its executor, so nothing
// touches the context once it is gone (a use after free under the sanitizer), and the suspended
// receiver goes with its context whichever came first.
TEST(Oneshot, sends_from_other_threads_race_the_receivers_context_going_away) {
  int outlived = 0;
  int resumed = 0;
  for (int i = 0; i < 2000; ++i) {
    auto [tx, rx] = Oneshot<int>::make();
    auto [more, queue] = UnboundedChannel<int>::make();
    auto witness = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = witness;
    // Holds the sender back until the receiver is suspended, so that its sends overlap the
    // destruction of the context.
    std::atomic<bool> go{false};
    std::thread sender([tx = std::move(tx), more = std::move(more), &go]() mutable {
      while (!go.load()) {
      }
      tx.send(1);
      more.send(2);
    });
    {
      asio::io_context io;
      asio::co_spawn(
          asio::make_strand(io),
          [rx = std::move(rx), queue = std::move(queue), witness = std::move(witness), &resumed]() mutable
          -> asio::awaitable<void> {
            if (co_await rx.receive()) ++resumed;
            (void)co_await queue.receive();
          },
          asio::detached);
      // Takes the coroutine as far as its first receive. Nothing runs the context afterwards, so
      // any increment of resumed would mean a handler was run during teardown.
      io.poll();
      // The scope ends right after this, so the destructor of io races the two sends.
      go = true;
    }
    // The thread may still be inside a send after io is gone, so the witness is checked only once
    // it has finished.
    sender.join();
    if (!watch.expired()) ++outlived;
  }
  EXPECT_EQ(outlived, 0) << "suspended receivers outlived their context";
  EXPECT_EQ(resumed, 0) << "a receiver ran after its context stopped running";
}

TEST(Oneshot, send_to_a_dropped_receiver_fails) {
  auto [tx, rx] = Oneshot<int>::make();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(3));
}

TEST(AsyncMutex, serves_waiters_in_arrival_order_across_suspension) {
  asio::thread_pool pool(4);
  AsyncMutex mutex;
  std::vector<int> order;
  std::atomic<int> inside = 0, overlap = 0, done = 0;
  // One strand for all eight makes them reach the lock in spawn order and lets them append to
  // order without a data race. They still contend for the mutex, because the holder suspends on
  // its timer and lets the others run.
  auto strand = asio::make_strand(pool);
  for (int i = 0; i < 8; ++i) {
    asio::co_spawn(
        strand,
        [&, i]() -> asio::awaitable<void> {
          auto guard = co_await mutex.lock();
          // fetch_add returns the earlier count, so anything but 0 means another coroutine is
          // between lock and release.
          if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
          order.push_back(i);
          asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
          co_await t.async_wait(asio::use_awaitable);
          inside.fetch_sub(1);
          done.fetch_add(1);
        },
        asio::detached);
  }
  // Polls for at most 500 times 10 ms, about five seconds.
  for (int spin = 0; spin < 500 && done.load() < 8; ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // done is raised while the guard is still held, so a count of 8 does not mean the last unlock
  // has happened. Joining makes sure of that before order is read and the mutex destroyed.
  pool.join();
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(overlap.load(), 0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Signal, notifications_merge_and_wake_a_waiter) {
  asio::io_context io;
  Signal signal;
  int wakes = 0;
  // Both notifications come before any waiter and must merge into one: the first wait passes and
  // the second suspends, leaving wakes at 1 after the poll.
  signal.notify();
  signal.notify();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await signal.wait();
        ++wakes;
        co_await signal.wait();
        ++wakes;
      },
      asio::detached);
  io.poll();
  EXPECT_EQ(wakes, 1);
  // This one finds the coroutine suspended in its second wait, and takes wakes to 2.
  signal.notify();
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(wakes, 2);
}
}  // namespace
