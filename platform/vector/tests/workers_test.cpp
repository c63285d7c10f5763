#include "raster/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace platform::vector::raster {
namespace {
// Runs of every size, back to back: each task runs once, on a worker in range, and all of it is
// done when run returns, whichever helpers woke in time to take a share.
TEST(Workers, every_task_runs_once_before_run_returns) {
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    Workers workers(threads);
    for (std::size_t n : {1u, 2u, 3u, 7u, 8u, 9u, 64u, 1000u}) {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> ran(n);
        std::atomic<bool> bad_worker{false};
        workers.run(n, [&](std::size_t i, unsigned w) {
          if (w >= workers.size()) bad_worker = true;
          ran[i].fetch_add(1, std::memory_order_relaxed);
        });
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(ran[i].load(), 1) << threads << " threads, task " << i << " of " << n;
        }
        EXPECT_FALSE(bad_worker);
      }
    }
  }
}

// Runs after the helpers have gone to sleep, with tasks long enough for sleepers to be woken.
TEST(Workers, runs_after_a_pause_complete) {
  Workers workers(4);
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::atomic<int> done{0};
    workers.run(4, [&](std::size_t, unsigned) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done.fetch_add(1);
    });
    EXPECT_EQ(done.load(), 4);
  }
}
}  // namespace
}  // namespace platform::vector::raster
