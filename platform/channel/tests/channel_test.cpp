/*
 * Checks the channel's ordering, disconnection and timeout behaviour with real sends and, in some
 * tests, real threads. A side is ended by moving it into a block-scoped local, whose destructor
 * releases it at the closing brace. The moved-from handle then holds null, so the tests do not use
 * it again.
 */
#include "platform/channel/channel.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;
using platform::channel::make_channel;
using platform::channel::RecvError;

TEST(Channel, delivers_in_order_then_reports_disconnection) {
  auto [tx, rx] = make_channel<int>();
  tx.send(1);
  tx.send(2);
  { auto dropped = std::move(tx); }
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv().second, RecvError::Disconnected);
}

TEST(Channel, every_copy_keeps_the_channel_open) {
  auto [tx, rx] = make_channel<int>();
  // The copy raises the sender count to 2, so dropping the original leaves 1 and the channel
  // reports Empty, not Disconnected.
  auto copy = tx;
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv().second, RecvError::Empty);
  const auto [none, why] = rx.recv_timeout(10ms);
  EXPECT_FALSE(none.has_value());
  EXPECT_EQ(why, RecvError::Empty);
  copy.send(7);
  { auto gone = std::move(copy); }
  EXPECT_EQ(rx.recv_timeout(1s).first, 7);
  EXPECT_EQ(rx.recv_timeout(1s).second, RecvError::Disconnected);
}

TEST(Channel, very_long_timeouts_still_wait) {
  auto [tx, rx] = make_channel<int>();
  std::thread sender([tx = std::move(tx)] {
    std::this_thread::sleep_for(20ms);
    tx.send(3);
  });
  // Longer than the clock's nanosecond range: must neither overflow into an instant return nor spin.
  const auto [value, why] = rx.recv_timeout(std::chrono::duration<double>(1e12));
  sender.join();
  EXPECT_EQ(value, 3);
  // The finished thread destroyed its captured sender, so this returns without waiting. The
  // 8,760,000 hours are about 3.15e19 ns, more than a signed 64-bit count holds.
  EXPECT_EQ(rx.recv_timeout(std::chrono::hours(24 * 365 * 1000)).second, RecvError::Disconnected);
}

TEST(Channel, send_fails_quietly_once_the_receiver_is_gone) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(2));
}

TEST(Channel, blocked_receiver_wakes_when_the_last_sender_leaves) {
  auto [tx, rx] = make_channel<platform::channel::Signal>();
  std::thread sender([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 100; ++i) tx.send({});
  });
  int received = 0;
  while (rx.recv()) ++received;
  sender.join();
  EXPECT_EQ(received, 100);
}

TEST(Channel, many_producers_deliver_everything) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread owns a sender copy. The original must be dropped before the receive loop, or
    // recv() would wait forever once the queue drained.
    threads.emplace_back([tx, t] {
      for (int i = 0; i < 250; ++i) tx.send(t * 1000 + i);
    });
  }
  { auto gone = std::move(tx); }
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto v = rx.recv()) {
    // Message 2013 splits into producer 2 and sequence number 13.
    const auto t = static_cast<std::size_t>(*v / 1000);
    EXPECT_GT(*v % 1000, last[t]);  // per-producer order is kept
    last[t] = *v % 1000;
    ++count;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(count, 1000);
}
}  // namespace
