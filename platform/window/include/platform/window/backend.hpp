#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/window/events.hpp"
#include "platform/window/video.hpp"
#include "platform/window/window.hpp"

namespace platform::window {
/// The time source of a loop: the steady clock, or a test's virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

/// The steady clock.
class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
};

/// The system clipboard, for plain text.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  /// Replaces the clipboard's text; false when the window system refused it.
  virtual bool set_text(std::string_view text) = 0;
  /// The clipboard's text as its owner gave it, bytes unchecked; none when it holds no text or its
  /// owner did not answer within the window system's time limit.
  virtual std::optional<std::string> get_text() = 0;
};

/// Wakes a sleeping loop from any thread. Wakes are coalesced until the loop clears them.
class Waker {
 public:
  virtual ~Waker() = default;
  virtual void wake() = 0;
};

/// One thing a batch delivers, in the order it happened.
namespace loop_event {
struct Window {
  std::uint32_t window = 0;
  WindowEvent event;
};
struct Device {
  DeviceId device = 0;
  DeviceEvent event;
};
struct Suspended {};
struct Resumed {};
struct MemoryWarning {};
/// Runs on the loop thread at its place in the batch (scripted steps of the fake back end).
struct Call {
  std::function<void()> run;
};
}  // namespace loop_event
using LoopEvent = std::variant<loop_event::Window, loop_event::Device, loop_event::Suspended,
                               loop_event::Resumed, loop_event::MemoryWarning, loop_event::Call>;

/// The events of one iteration and why it started.
struct Batch {
  StartCause cause = StartCause::Poll;
  std::vector<LoopEvent> events;
};

/// How a run ended.
struct RunResult {
  enum class Ending : std::uint8_t {
    Exited,        ///< `exit()` was called: code 0
    Failed,        ///< the window system failed; `error` says how
    ScriptDone,    ///< fake back end: nothing left to deliver while waiting
    IterationCap,  ///< fake back end: too many iterations
  };
  Ending ending = Ending::Exited;
  int code = 0;
  std::string error;
};

/// A window system the event loop runs on.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual const Clock& clock() const = 0;
  virtual Clipboard& clipboard() = 0;
  virtual std::shared_ptr<Waker> waker() = 0;
  /// Clears the coalesced wake before the loop drains the user channel.
  virtual void clear_wake() = 0;
  /// Makes the loop's wake a no-op for good; called before the back end shuts down.
  virtual void close_waker() = 0;

  [[nodiscard]] virtual std::expected<std::shared_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) = 0;
  /// The live windows, in creation order.
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;

  /// The first batch: whatever is pending, without sleeping.
  virtual Batch first_batch() = 0;
  /// Sleeps as `flow` says (not at all when `must_not_sleep`), then collects what happened.
  /// An ending means the run stops.
  [[nodiscard]] virtual std::expected<Batch, RunResult> next_batch(ControlFlow flow, bool must_not_sleep) = 0;
};

/// The SDL2 (X11) window system; fails with the window system's text when there is no display.
[[nodiscard]] std::expected<std::shared_ptr<Backend>, std::string> sdl_backend();
}  // namespace platform::window
