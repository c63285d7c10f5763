#pragma once

// What the adapter's thread and the UI thread share, and what the thread alone keeps. The UI thread
// touches only the members under `mutex_` and the atomics.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/a11y/adapter.hpp"
#include "platform/a11y/platform_adapter.hpp"
#include "platform/a11y/snapshot.hpp"

namespace platform::a11y::atspi {
class Core {
 public:
  Core(Handlers handlers, PlatformOptions options);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  const Handlers handlers;
  const PlatformOptions options;
  /// A client is served: trees are built.
  std::atomic<bool> active{false};
  std::atomic<bool> stopping{false};

  // Shared.
  std::shared_ptr<const Snapshot> snapshot() const;
  void publish(std::shared_ptr<const Snapshot> snapshot);
  void queue(std::vector<Change> changes);
  std::vector<Change> take_queued();
  void set_position(std::int32_t x, std::int32_t y);
  std::pair<std::int32_t, std::int32_t> position() const;
  /// Ends the thread's wait.
  void wake();
  int wake_fd() const { return wake_fd_; }

  // The adapter thread's own.
  sd_bus* bus = nullptr;
  std::string unique_name;
  std::string desktop_name;
  std::string desktop_path;
  /// The registry's connection, whose own calls (it names the application) are no client's.
  std::string registry_name;
  std::int32_t application_id = 0;
  bool status_enabled = false;

  void activate();
  void deactivate();
  /// A request from `sender`: a client's first one makes the adapter active.
  void noticed(const char* sender);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Snapshot> snapshot_;
  std::vector<Change> queued_;
  std::int32_t x_ = 0;
  std::int32_t y_ = 0;
  int wake_fd_ = -1;
};
}  // namespace platform::a11y::atspi
