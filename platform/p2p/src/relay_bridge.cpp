/*
 * Joins two relayed streams with one copy loop for each direction. Both loops share a Bridge that
 * owns the streams, the timer and the first error. An end of data passes on as a half-close and
 * leaves the other direction running, while a failure or a passed limit resets both streams. The
 * completion callback runs once, after both loops have ended.
 */
#include "relay_bridge.hpp"

#include <array>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>

namespace platform::p2p::relay::detail {
namespace {
struct Bridge {
  std::unique_ptr<yamux::Stream> a;
  std::unique_ptr<yamux::Stream> b;
  asio::steady_timer timer;
  std::function<void(std::optional<Error>)> done;
  int finished = 0;
  std::optional<Error> error;

  Bridge(const asio::any_io_executor& executor, std::unique_ptr<yamux::Stream> a_, std::unique_ptr<yamux::Stream> b_,
         std::function<void(std::optional<Error>)> done_)
      : a(std::move(a_)), b(std::move(b_)), timer(executor), done(std::move(done_)) {}

  // The first error is kept, because resetting the streams makes the other loop fail too and its
  // error would hide the cause. The resets are also what ends that loop.
  void fail(Error why) {
    if (!error) error = std::move(why);
    a->reset();
    b->reset();
  }
  void finish() {
    // Each loop calls this once, so the second call is the last. Until then the other direction
    // may still be using the streams.
    if (++finished < 2) return;
    timer.cancel();
    // Takes the callback out before calling it, so it cannot run twice and what it captured is
    // freed afterwards.
    if (done) std::exchange(done, nullptr)(error);
  }
};

// The references point at streams the Bridge owns, and the shared pointer held in this coroutine
// keeps them alive. With a budget of 20000 the reads ask for at most 16384, then 3616, then 1
// byte.
asio::awaitable<void> copy(std::shared_ptr<Bridge> bridge, yamux::Stream& from, yamux::Stream& to,
                           std::uint64_t budget) {
  std::array<std::uint8_t, 16 * 1024> buf{};
  for (;;) {
    // With the budget spent, one more byte is read only to tell the end apart from excess data.
    const std::size_t want = budget == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), budget));
    auto n = co_await from.read_some(std::span(buf).first(want));
    if (!n) {
      if (n.error().kind == ErrorKind::Closed) {
        if (auto closed = co_await to.close_write(); !closed) bridge->fail(closed.error());
      } else {
        bridge->fail(n.error());
      }
      break;
    }
    // Reads never ask for more than the budget while some is left, so this is true only when it is
    // 0 and a byte still came. That byte is not forwarded.
    if (*n > budget) {
      bridge->fail(make_error(ErrorKind::Denied, "circuit data limit reached"));
      break;
    }
    budget -= *n;
    if (auto written = co_await to.write_all(ByteView(buf).first(*n)); !written) {
      bridge->fail(written.error());
      break;
    }
  }
  bridge->finish();
}
}  // namespace

void start_bridge(const asio::any_io_executor& executor, std::unique_ptr<yamux::Stream> a,
                  std::unique_ptr<yamux::Stream> b, BridgeLimits limits,
                  std::function<void(std::optional<Error>)> done) {
  auto bridge = std::make_shared<Bridge>(executor, std::move(a), std::move(b), std::move(done));
  bridge->timer.expires_after(limits.duration);
  // A weak pointer, because the timer lives inside the Bridge: a shared one would keep the streams
  // alive until the timer fired or was cancelled.
  bridge->timer.async_wait([weak = std::weak_ptr<Bridge>(bridge)](const std::error_code& ec) {
    if (ec) return;
    if (auto kept = weak.lock(); kept && kept->finished < 2)
      kept->fail(make_error(ErrorKind::Timeout, "circuit duration limit reached"));
  });
  auto& from_a = *bridge->a;
  auto& from_b = *bridge->b;
  asio::co_spawn(executor, copy(bridge, from_a, from_b, limits.bytes_per_direction), asio::detached);
  // Each direction gets its own full byte budget; they do not share one.
  asio::co_spawn(executor, copy(bridge, from_b, from_a, limits.bytes_per_direction), asio::detached);
}
}  // namespace platform::p2p::relay::detail
