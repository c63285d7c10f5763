/*
 * Connects the adapter interface to a thread that runs `atspi::serve` on a shared `Core`. While
 * `active` is set, an update is built, compared with the previous tree and published; the caller
 * later hands the returned changes to `raise`, which queues them.
 */
#include "platform/a11y/platform_adapter.hpp"

#include <thread>
#include <utility>

#include "atspi/connection.hpp"
#include "atspi/core.hpp"

namespace platform::a11y {
namespace {
class AtspiAdapter final : public Adapter {
 public:
  AtspiAdapter(Handlers handlers, PlatformOptions options)
      : core_(std::make_unique<atspi::Core>(std::move(handlers), std::move(options))),
        held_(core_->snapshot()),
        thread_([core = core_.get()] { atspi::serve(*core); }) {}

  ~AtspiAdapter() override {
    // The flag is set before the wake so that the woken thread finds it, and the join must finish
    // before `core_` goes, since the thread holds only a plain pointer to it.
    core_->stopping.store(true);
    core_->wake();
    thread_.join();
  }

  QueuedEvents update_if_active(const std::function<TreeUpdate()>& build) override {
    if (!core_->active.load()) return {};
    auto now = std::make_shared<const Snapshot>(Snapshot::of(build()));
    // The comparison needs the old tree, so it comes before `held_` is replaced.
    QueuedEvents events{diff(*held_, *now)};
    core_->publish(now);
    held_ = std::move(now);
    return events;
  }

  void raise(QueuedEvents events) override {
    if (!events.changes.empty()) core_->queue(std::move(events.changes));
  }

  void set_window_position(std::int32_t x, std::int32_t y) override { core_->set_position(x, y); }

 private:
  std::unique_ptr<atspi::Core> core_;
  /// The tree the clients were last given, which the next one is compared with.
  std::shared_ptr<const Snapshot> held_;
  // Declared last, so the thread starts after `core_` is initialised.
  std::thread thread_;
};
}  // namespace

std::unique_ptr<Adapter> make_platform_adapter(Handlers handlers, PlatformOptions options) {
  return std::make_unique<AtspiAdapter>(std::move(handlers), std::move(options));
}
}  // namespace platform::a11y
