#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

namespace p2p_test {
/// A multi-thread runtime for tests: `run` drives one coroutine to its end within a time limit.
class Runtime {
 public:
  explicit Runtime(int threads = 2) : work_(asio::make_work_guard(io_)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Runtime() { stop(); }

  /// Stops the workers; suspended tasks are destroyed with the context.
  void stop() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }

  /// Runs `task` to completion; a task still running after `limit` aborts the test binary, since it
  /// would go on touching the test's frame.
  void run(std::function<asio::awaitable<void>()> task, std::chrono::seconds limit = std::chrono::seconds(20)) {
    run_on(io_.get_executor(), std::move(task), limit);
  }

  /// As `run`, on a given executor (a strand).
  void run_on(const asio::any_io_executor& executor, std::function<asio::awaitable<void>()> task,
              std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto done = asio::co_spawn(executor, std::move(task), asio::use_future);
    if (done.wait_for(limit) != std::future_status::ready) {
      std::fprintf(stderr, "test task did not finish within %lld s\n", static_cast<long long>(limit.count()));
      std::abort();
    }
    done.get();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

/// Sleeps inside a coroutine (for polling loops with a bound).
inline asio::awaitable<void> pause(std::chrono::milliseconds d) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer t(executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

/// Polls `pred` every 10 ms, up to `tries` times; its last answer.
template <typename Pred>
asio::awaitable<bool> eventually(Pred pred, int tries = 1500) {
  for (int i = 0; i < tries; ++i) {
    if (pred()) co_return true;
    co_await pause(std::chrono::milliseconds(10));
  }
  co_return pred();
}
}  // namespace p2p_test
