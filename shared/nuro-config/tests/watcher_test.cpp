/*
 * Tests the configuration watcher at three levels: the wait limit as a plain computation,
 * debounce_loop with replaceable hooks, and the real watchers on files in a temporary home. The
 * loop tests move the receiver into a thread, send signals from the test, and end the loop by
 * destroying the sender before they join. Calls gathers what the callback delivers, so a test can
 * wait for an expected count. Checks that nothing happens sleep first and then read the count, so
 * their sleeps must stay longer than the delays under test.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "nuro_config/watcher.hpp"
#include "test_home.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nuro_config::ConfigWatcher;
using nuro_config::DebounceHooks;
using nuro_config::NuroConfig;
using platform::channel::make_channel;
using platform::channel::Signal;

/// Configurations handed to the callback, with the instant each arrived.
struct Calls {
  // Guards seen, which the callback fills on another thread while the test reads it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<NuroConfig, Clock::time_point>> seen;

  nuro_config::ConfigCallback callback() {
    // The callback holds a bare pointer, so this object must outlive whatever thread runs it.
    return [this](NuroConfig c) {
      std::lock_guard lock(mutex);
      seen.emplace_back(std::move(c), Clock::now());
      changed.notify_all();
    };
  }
  bool wait_count(std::size_t n, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping, so calls that arrived earlier count too. The result
    // is false if fewer than n arrive within the limit.
    return changed.wait_for(lock, limit, [&] { return seen.size() >= n; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

NuroConfig quiet_config(std::string lang) {
  NuroConfig c = NuroConfig::defaults();
  // With drift off, callbacks can come only from change signals, which keeps the counts exact.
  c.theme_drift = false;
  c.lang = std::move(lang);
  return c;
}

TEST(LimiteDeEspera, follows_the_fastest_gradient_or_half_a_plain_step) {
  const auto seconds = [](const NuroConfig& c, const nuro_config::reloj::RelojDeGrabacion& r) {
    return nuro_config::limite_de_espera(c, r).count();
  };
  nuro_config::reloj::RelojDeGrabacion idle;
  nuro_config::reloj::RelojDeGrabacion recording;
  recording.grabando = true;
  recording.velocidad = 6;
  // The gradient limit is 1.5 s at speed 100 and shrinks as speed grows: 300 gives 0.5. Speed 20
  // does not stretch it beyond 1.5, and 5000 stops at 0.25. A recording factor of 6 gives 1.5 / 6
  // = 0.25. The plain drift rows equal hours * 3600 / 1440 in whole seconds: 24 gives 60, 3 gives
  // 7 (from 7.5), and 0, counted as 1, gives 2.
  const struct {
    const char* name;
    std::uint32_t speed;
    std::uint32_t hours;
    bool palette_accent;
    const nuro_config::reloj::RelojDeGrabacion& reloj;
    double limit;
  } cases[] = {
      {"default gradient", 100, 24, false, idle, 1.5},
      {"slow gradient", 20, 24, false, idle, 1.5},
      {"triple speed", 300, 24, false, idle, 0.5},
      {"capped speed floors at a quarter second", 5000, 24, false, idle, 0.25},
      {"recording runs faster", 100, 24, false, recording, 0.25},
      {"plain drift of a day", 100, 24, true, idle, 60},
      {"zero hours count as one", 100, 0, true, idle, 2},
      {"three hours", 100, 3, true, idle, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NuroConfig config = NuroConfig::defaults();
    config.accent_gradient_speed = c.speed;
    config.theme_drift_hours = c.hours;
    // A fixed accent in the palette takes the gradient out of play, leaving the plain drift step
    // to set the limit.
    if (c.palette_accent) config.palette["accent"] = "#fff";
    EXPECT_DOUBLE_EQ(seconds(config, c.reloj), c.limit);
  }
  // The clock is still marked as recording here, so this shows that a NaN factor is ignored and
  // the default 1.5 s stands.
  recording.velocidad = std::nan("");
  EXPECT_DOUBLE_EQ(seconds(NuroConfig::defaults(), recording), 1.5);
}

TEST(DebounceLoop, a_burst_becomes_one_reload_200_ms_after_its_last_signal) {
  auto [tx, rx] = make_channel<Signal>();
  std::atomic<int> loads{0};
  DebounceHooks hooks;
  hooks.load = [&] {
    ++loads;
    return quiet_config("v" + std::to_string(loads.load()));
  };
  hooks.paso = [](const NuroConfig&) { return std::optional<std::uint32_t>(); };
  std::atomic<int> timer_waits{0};
  hooks.limite = [&](const NuroConfig&) {
    ++timer_waits;
    return std::chrono::duration<double>(0.01);
  };
  Calls calls;
  // The lambda is mutable because it moves its captures on into the loop. The hooks are held by
  // reference, so they must live until the join.
  std::thread loop([rx = std::move(rx), cb = calls.callback(), &hooks]() mutable {
    nuro_config::debounce_loop(std::move(rx), std::move(cb), hooks);
  });
  Clock::time_point last_signal;
  for (int i = 0; i < 6; ++i) {
    tx.send({});
    last_signal = Clock::now();
    // The 50 ms gaps are shorter than the settling time, so each signal arrives before the
    // previous one has settled.
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(calls.wait_count(1));
  {
    std::lock_guard lock(calls.mutex);
    EXPECT_GE(calls.seen[0].second - last_signal, nuro_config::kSettle);
    // The loop loads "v1" when it starts, without a callback. The whole burst adds one load, hence
    // "v2".
    EXPECT_EQ(calls.seen[0].first.lang, "v2");
  }
  // An unchanged reload still calls back.
  hooks.load = [] { return quiet_config("v2"); };
  tx.send({});
  ASSERT_TRUE(calls.wait_count(2));
  { auto gone = std::move(tx); }
  // The sender has to be gone by now, or the loop would keep waiting and the join would not
  // return.
  loop.join();
  EXPECT_EQ(calls.count(), 2u);
  EXPECT_EQ(timer_waits.load(), 0);  // with drift off the thread only waits for changes
}

TEST(DebounceLoop, drift_timeouts_call_back_only_when_the_step_moves) {
  auto [tx, rx] = make_channel<Signal>();
  std::atomic<int> loads{0};
  // The loop thread reads step through the paso hook while the test changes it.
  std::mutex step_mutex;
  std::optional<std::uint32_t> step = 5;
  DebounceHooks hooks;
  hooks.load = [&] {
    ++loads;
    return NuroConfig::defaults();
  };
  hooks.paso = [&](const NuroConfig&) {
    std::lock_guard lock(step_mutex);
    return step;
  };
  // A 10 ms limit lets several timeouts pass in each 100 ms sleep below.
  hooks.limite = [](const NuroConfig&) { return std::chrono::duration<double>(0.01); };
  const auto set_step = [&](std::optional<std::uint32_t> s) {
    std::lock_guard lock(step_mutex);
    step = s;
  };
  Calls calls;
  std::thread loop([rx = std::move(rx), cb = calls.callback(), &hooks]() mutable {
    nuro_config::debounce_loop(std::move(rx), std::move(cb), hooks);
  });
  std::this_thread::sleep_for(100ms);
  // Step 5 was already current at the start, so timeouts that find it again bring no call.
  EXPECT_EQ(calls.count(), 0u);
  set_step(6);
  ASSERT_TRUE(calls.wait_count(1));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls.count(), 1u);
  set_step(std::nullopt);  // on battery: no step, no call
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls.count(), 1u);
  set_step(6);  // the same step again, but after a gap
  // The gap cleared the remembered step, so 6 counts as a move although the last call was also for
  // 6.
  ASSERT_TRUE(calls.wait_count(2));
  EXPECT_EQ(loads.load(), 1);  // timer callbacks hand over the held configuration
  { auto gone = std::move(tx); }
  loop.join();
}

TEST(DebounceLoop, stops_without_a_call_when_the_senders_leave) {
  auto [tx, rx] = make_channel<Signal>();
  DebounceHooks hooks;
  hooks.load = [] { return quiet_config("x"); };
  hooks.paso = [](const NuroConfig&) { return std::optional<std::uint32_t>(); };
  Calls calls;
  std::thread loop([rx = std::move(rx), cb = calls.callback(), &hooks]() mutable {
    nuro_config::debounce_loop(std::move(rx), std::move(cb), hooks);
  });
  tx.send({});
  { auto gone = std::move(tx); }  // disconnects during the settling window
  loop.join();
  // The pending reload is dropped, not flushed, when the channel closes before the window ends.
  EXPECT_EQ(calls.count(), 0u);
}

class Watching : public nuro_config_test::TempHome {
 protected:
  // Writes a sibling file and renames it over the target, as many editors do. The target is
  // replaced whole and becomes a new file, so a watcher has to follow the name in the directory.
  // The directory must already exist.
  void save_like_a_program(const std::string& name, const std::string& text) {
    const fs::path tmp = config_dir() / (name + ".tmp");
    std::ofstream(tmp) << text;
    fs::rename(tmp, config_dir() / name);
  }
};

TEST_F(Watching, a_saved_user_file_is_reloaded_once) {
  // Drift is off in the file as well, so no timer callback can disturb the counts.
  put("config.json", R"({"theme_drift": false})");
  auto calls = std::make_shared<Calls>();
  // The shared pointer keeps the record alive for as long as the watcher holds its callback.
  auto watcher = ConfigWatcher::spawn([calls](NuroConfig c) { calls->callback()(std::move(c)); });
  ASSERT_TRUE(watcher.has_value()) << to_string(watcher.error());
  EXPECT_TRUE(watcher->has_thread());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls->count(), 0u);

  // Taken before the save, so the measured delay covers the full settling time.
  const auto saved = Clock::now();
  save_like_a_program("config.json", R"({"theme_drift": false, "lang": "qu"})");
  ASSERT_TRUE(calls->wait_count(1));
  // Twice the settling time, enough for a second reload to show up if the temporary file and the
  // rename were handled separately.
  std::this_thread::sleep_for(400ms);
  ASSERT_EQ(calls->count(), 1u);
  {
    std::lock_guard lock(calls->mutex);
    EXPECT_EQ(calls->seen[0].first.lang, "qu");
    EXPECT_GE(calls->seen[0].second - saved, nuro_config::kSettle);
  }

  save_like_a_program("context.json", R"({"lang": "ay"})");
  ASSERT_TRUE(calls->wait_count(2));
  {
    std::lock_guard lock(calls->mutex);
    // The context.json layer wins over the "qu" still set in config.json.
    EXPECT_EQ(calls->seen[1].first.lang, "ay");
  }
}

TEST_F(Watching, credentials_alone_and_a_dropped_watcher_bring_no_call) {
  put("config.json", R"({"theme_drift": false})");
  auto calls = std::make_shared<Calls>();
  {
    auto watcher = ConfigWatcher::spawn([calls](NuroConfig c) { calls->callback()(std::move(c)); });
    ASSERT_TRUE(watcher.has_value());
    // Both files land in the watched directory, but neither is a configuration layer that should
    // trigger a reload.
    put("credenciales.json", R"({"token": "t"})");
    put("otro.json", "{}");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(calls->count(), 0u);
  }
  // The watcher was destroyed at the end of the block, so even a real configuration change must go
  // unreported.
  save_like_a_program("config.json", R"({"theme_drift": false, "lang": "qu"})");
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(calls->count(), 0u);
}

TEST_F(Watching, creates_the_configuration_directory) {
  // SetUp creates only the home itself, so the directory found below comes from spawn.
  EXPECT_FALSE(fs::exists(config_dir()));
  auto watcher = ConfigWatcher::spawn([](NuroConfig) {});
  ASSERT_TRUE(watcher.has_value());
  EXPECT_TRUE(fs::is_directory(config_dir()));
}

TEST_F(Watching, layer_watcher_reports_unusable_paths) {
  auto [tx, rx] = make_channel<Signal>();
  // A bare file name has an empty parent path, which leaves no directory to watch.
  const auto no_parent = nuro_config::spawn_layer_watcher("config.json", tx, true);
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_EQ(to_string(no_parent.error()), "io: config path sin parent");
  // The last argument says whether a missing directory may be created. With false the call fails
  // and leaves the disk untouched; with true, below, the same path succeeds.
  const auto missing = nuro_config::spawn_layer_watcher(home_ / "nada" / "x.json", tx, false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(to_string(missing.error()), "io: directorio de capa de sistema ausente");
  EXPECT_FALSE(fs::exists(home_ / "nada"));
  const auto made = nuro_config::spawn_layer_watcher(home_ / "nada" / "x.json", tx, true);
  EXPECT_TRUE(made.has_value());
  EXPECT_TRUE(fs::is_directory(home_ / "nada"));
}
}  // namespace
