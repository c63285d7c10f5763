/*
 * Runs the watcher against real directories under the system's temporary path. The handler, on the
 * reader thread, appends events to a shared `Collected`, while the test thread changes files and
 * blocks in `wait_for` until the expected path and kind turn up.
 */
#include "platform/fswatch/watcher.hpp"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::fswatch::Event;
using platform::fswatch::EventKind;
using platform::fswatch::Watcher;

struct Collected {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Event> events;

  void add(const Event& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
    changed.notify_all();
  }
  // Searches everything collected so far, so an event that came before the call still counts, as
  // do matches with others in between. Gives false after five seconds without a match.
  bool wait_for(const fs::path& path, EventKind kind) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] {
      for (const auto& e : events) {
        // A rescan event has no paths, hence the check before `paths[0]`.
        if (e.kind == kind && !e.paths.empty() && e.paths[0] == path) return true;
      }
      return false;
    });
  }
};

// Process id and test name keep parallel runs apart; leftovers under the same name are removed
// first. Works only inside a running test, which supplies the name.
fs::path fresh_dir() {
  const fs::path dir =
      fs::temp_directory_path() / ("fswatch-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(Watcher, reports_create_modify_rename_and_remove_with_full_paths) {
  const fs::path dir = fresh_dir();
  auto collected = std::make_shared<Collected>();
  auto watcher = Watcher::create([collected](const std::expected<Event, platform::fswatch::WatchError>& e) {
    if (e) collected->add(*e);
  });
  ASSERT_TRUE(watcher.has_value());
  ASSERT_TRUE((*watcher)->watch(dir).has_value());

  { std::ofstream(dir / "config.json.tmp") << "{}"; }
  EXPECT_TRUE(collected->wait_for(dir / "config.json.tmp", EventKind::Create));
  EXPECT_TRUE(collected->wait_for(dir / "config.json.tmp", EventKind::Modify));
  fs::rename(dir / "config.json.tmp", dir / "config.json");
  // Nothing was written under the new name, so this Modify can only come from the rename.
  EXPECT_TRUE(collected->wait_for(dir / "config.json", EventKind::Modify));
  fs::remove(dir / "config.json");
  EXPECT_TRUE(collected->wait_for(dir / "config.json", EventKind::Remove));
  fs::remove_all(dir);
}

TEST(Watcher, rejects_a_missing_directory_and_stops_on_destruction) {
  const fs::path dir = fresh_dir();
  auto collected = std::make_shared<Collected>();
  {
    auto watcher = Watcher::create([collected](const auto& e) {
      if (e) collected->add(*e);
    });
    ASSERT_TRUE(watcher.has_value());
    // A failed watch leaves the watcher usable: the next call on it must succeed.
    EXPECT_FALSE((*watcher)->watch(dir / "absent").has_value());
    ASSERT_TRUE((*watcher)->watch(dir).has_value());
  }
  // The handler was released with the watcher.
  EXPECT_EQ(collected.use_count(), 1);
  fs::remove_all(dir);
}
}  // namespace
