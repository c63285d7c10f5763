#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::fswatch {
enum class EventKind { Create, Modify, Remove, Access, Other };

/// One change in a watched directory.
struct Event {
  EventKind kind = EventKind::Other;
  std::vector<std::filesystem::path> paths;  ///< directory joined with the entry's name
  /// The kernel dropped events: anything in the watched directories may have changed.
  bool rescan = false;
};

/// A failure of the notifier, with the OS error.
struct [[nodiscard]] WatchError {
  std::string text;
  int os_error = 0;
};

using Handler = std::function<void(const std::expected<Event, WatchError>&)>;

/// Watches directories (not their subdirectories) and runs the handler on its own reader thread.
/// Destroying the watcher stops and joins that thread, and then releases the handler.
class Watcher {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<Watcher>, WatchError> create(Handler handler);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  /// Starts watching a directory; events about its entries follow.
  [[nodiscard]] std::expected<void, WatchError> watch(const std::filesystem::path& dir);

 private:
  struct Impl;
  explicit Watcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};
}  // namespace platform::fswatch
