#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/window/backend.hpp"
#include "platform/window/fake_window.hpp"

namespace platform::window {
/// Virtual time: starts at an arbitrary instant and moves only when the fake loop says so.
class VirtualClock final : public Clock {
 public:
  VirtualClock() : now_(Instant{} + std::chrono::hours(1000)) {}
  Instant now() const override { return now_; }
  void advance_to(Instant t) {
    if (t > now_) now_ = t;
  }

 private:
  Instant now_;
};

/// The fake clipboard: the last text set.
class FakeClipboard final : public Clipboard {
 public:
  bool set_text(std::string_view text) override {
    text_ = std::string(text);
    return true;
  }
  std::optional<std::string> get_text() override { return text_; }
  const std::optional<std::string>& text() const { return text_; }

 private:
  std::optional<std::string> text_;
};

/// What a scripted step does.
namespace script {
/// A window event for the n-th window the loop created (0 is the first). A `Resized` also
/// changes the fake window's size before it is delivered.
struct ToWindow {
  std::size_t window = 0;
  WindowEvent event;
};
struct ToDevice {
  DeviceId device = 0;
  DeviceEvent event;
};
struct Suspend {};
struct Resume {};
struct MemoryWarning {};
/// Runs on the loop thread at its time, e.g. to send a user event through a proxy.
struct Call {
  std::function<void()> run;
};
using Step = std::variant<ToWindow, ToDevice, Suspend, Resume, MemoryWarning, Call>;
}  // namespace script

/// One step at a time measured from the clock's start.
struct ScriptEntry {
  std::chrono::nanoseconds at{};
  script::Step step;
};

/// A scripted window system with a virtual clock, for deterministic tests. Time moves with the
/// control flow: WaitUntil(t) advances to the earlier of t and the next scripted time, Wait jumps to
/// the next scripted time, Poll does not move it. Steps due at the same time form one batch.
class FakeBackend final : public Backend {
 public:
  struct Options {
    /// A run stops after this many iterations (a test that would hang fails instead).
    std::size_t iteration_cap = 100'000;
    /// While waiting with nothing scripted left, wait this long in real time for a wake from
    /// another thread before ending with "script done"; zero ends at once.
    std::chrono::milliseconds idle_wait{0};
    /// Texts of the next window creations that fail.
    std::deque<std::string> window_failures;
  };

  static std::shared_ptr<FakeBackend> create(std::vector<ScriptEntry> script);
  static std::shared_ptr<FakeBackend> create(std::vector<ScriptEntry> script, Options options);

  const Clock& clock() const override { return clock_; }
  Clipboard& clipboard() override { return clipboard_; }
  std::shared_ptr<Waker> waker() override;
  void clear_wake() override;
  void close_waker() override;
  [[nodiscard]] std::expected<std::shared_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Batch first_batch() override;
  [[nodiscard]] std::expected<Batch, RunResult> next_batch(ControlFlow flow, bool must_not_sleep) override;

  /// The control flow the loop slept with at each iteration, in order (Poll when it could not sleep).
  const std::vector<ControlFlow>& sleeps() const { return sleeps_; }
  /// Every window created, alive or not, in creation order.
  const std::vector<std::weak_ptr<FakeWindow>>& created() const { return created_; }
  /// The n-th window created, while it lives.
  std::shared_ptr<FakeWindow> window(std::size_t n) const;
  const FakeClipboard& fake_clipboard() const { return clipboard_; }
  Instant start() const { return start_; }
  /// Time since the clock's start.
  std::chrono::nanoseconds elapsed() const { return clock_.now() - start_; }
  std::size_t iterations() const { return iterations_; }

 private:
  struct WakeState;
  FakeBackend(std::vector<ScriptEntry> script, Options options);
  std::vector<LoopEvent> take_due();
  std::optional<Instant> next_time() const;
  bool wait_for_real_wake();

  VirtualClock clock_;
  Instant start_;
  FakeClipboard clipboard_;
  std::shared_ptr<WakeState> wake_;
  std::deque<ScriptEntry> script_;
  Options options_;
  std::vector<std::weak_ptr<FakeWindow>> created_;
  std::vector<ControlFlow> sleeps_;
  std::size_t iterations_ = 0;
};
}  // namespace platform::window
