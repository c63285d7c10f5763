#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/channel/channel.hpp"
#include "platform/overload.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/events.hpp"

namespace platform::window {
/// What a handler may do while the loop calls it.
class ActiveLoop {
 public:
  virtual ~ActiveLoop() = default;
  virtual void set_control_flow(ControlFlow flow) = 0;
  virtual ControlFlow control_flow() const = 0;
  /// Ends the run after the current iteration.
  virtual void exit() = 0;
  virtual bool exiting() const = 0;
  [[nodiscard]] virtual std::expected<std::shared_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Instant now() const = 0;
};

/// The application side of a loop whose user events are `T`. Only `resumed` and `window_event`
/// must be written; the loop calls everything on its own thread, never re-entered.
template <class T>
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void new_events(ActiveLoop&, StartCause) {}
  virtual void resumed(ActiveLoop&) = 0;
  virtual void suspended(ActiveLoop&) {}
  virtual void window_event(ActiveLoop&, std::uint32_t window, WindowEvent event) = 0;
  virtual void device_event(ActiveLoop&, DeviceId, const DeviceEvent&) {}
  virtual void user_event(ActiveLoop&, T) {}
  virtual void about_to_wait(ActiveLoop&) {}
  virtual void exiting(ActiveLoop&) {}
  virtual void memory_warning(ActiveLoop&) {}
};

/// Sends user events into a loop from any thread and wakes it. Copies share the loop's channel.
template <class T>
class Proxy {
 public:
  /// Queues the value and wakes the loop; false (and the value dropped) once the loop has ended.
  bool send(T value) const {
    if (!sender_.send(std::move(value))) return false;
    waker_->wake();
    return true;
  }

 private:
  template <class U>
  friend class EventLoop;
  Proxy(channel::Sender<T> sender, std::shared_ptr<Waker> waker)
      : sender_(std::move(sender)), waker_(std::move(waker)) {}
  channel::Sender<T> sender_;
  std::shared_ptr<Waker> waker_;
};

namespace detail {
/// Claims the process's one live event loop for the calling thread; a second live loop, or a loop
/// off the process's main thread, is a fatal stop.
void claim_loop();
void release_loop();
/// The same checks as `claim_loop`, without claiming.
void check_can_claim();

/// Keeps the claim while the loop lives.
struct LoopClaim {
  LoopClaim() { claim_loop(); }
  ~LoopClaim() { release_loop(); }
  LoopClaim(const LoopClaim&) = delete;
  LoopClaim& operator=(const LoopClaim&) = delete;
};
}  // namespace detail

/// The window event loop: one per process, on the main thread. Each iteration delivers, in
/// order: `new_events`; `resumed` (first iteration only); the window and device events of the
/// batch; the user channel, in send order; the pending redraws, one per window in creation order;
/// `about_to_wait`; then it sleeps as the control flow says.
template <class T>
class EventLoop {
 public:
  /// A loop on the given back end.
  [[nodiscard]] static std::unique_ptr<EventLoop> create(std::shared_ptr<Backend> backend) {
    return std::unique_ptr<EventLoop>(new EventLoop(std::move(backend)));
  }
  /// A loop on the SDL2 back end; fails with the window system's text when there is no display.
  [[nodiscard]] static std::expected<std::unique_ptr<EventLoop>, std::string> create_sdl() {
    detail::check_can_claim();  // refuse before touching the window system
    auto backend = sdl_backend();
    if (!backend) return std::unexpected(std::move(backend.error()));
    return std::unique_ptr<EventLoop>(new EventLoop(std::move(*backend)));
  }
  ~EventLoop() { backend_->close_waker(); }
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  Proxy<T> proxy() const { return Proxy<T>(*sender_, backend_->waker()); }
  const Clock& clock() const { return backend_->clock(); }
  /// The back end's system clipboard, which lives as long as the loop.
  Clipboard& clipboard() { return backend_->clipboard(); }

  /// Runs until `exit()` or the end of the window system; the loop cannot run again afterwards.
  /// The user channel is closed on return: later sends fail.
  RunResult run(Handler<T>& handler) {
    Active active(*backend_);
    RunResult result;
    Batch batch = backend_->first_batch();
    batch.cause = StartCause::Init;
    bool first = true;
    for (;;) {
      handler.new_events(active, batch.cause);
      if (first) handler.resumed(active);
      first = false;
      for (auto& event : batch.events) deliver(active, handler, std::move(event));
      backend_->clear_wake();
      while (auto value = receiver_->try_recv().first) handler.user_event(active, std::move(*value));
      for (const auto& window : backend_->windows()) {
        if (window->take_redraw_request()) handler.window_event(active, window->id(), event::RedrawRequested{});
      }
      handler.about_to_wait(active);
      if (active.exiting()) break;
      bool redraws = false;
      for (const auto& window : backend_->windows()) redraws = redraws || window->redraw_pending();
      auto next = backend_->next_batch(active.control_flow(), redraws);
      if (!next) {
        result = std::move(next.error());
        break;
      }
      batch = std::move(*next);
    }
    handler.exiting(active);
    backend_->close_waker();
    receiver_.reset();
    return result;
  }

 private:
  explicit EventLoop(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {
    auto [sender, receiver] = channel::make_channel<T>();
    sender_.emplace(std::move(sender));
    receiver_.emplace(std::move(receiver));
  }

  class Active final : public ActiveLoop {
   public:
    explicit Active(Backend& backend) : backend_(backend) {}
    void set_control_flow(ControlFlow flow) override { flow_ = flow; }
    ControlFlow control_flow() const override { return flow_; }
    void exit() override { exiting_ = true; }
    bool exiting() const override { return exiting_; }
    [[nodiscard]] std::expected<std::shared_ptr<Window>, std::string> create_window(
        const WindowAttributes& attributes) override {
      return backend_.create_window(attributes);
    }
    Clipboard& clipboard() override { return backend_.clipboard(); }
    Instant now() const override { return backend_.clock().now(); }

   private:
    Backend& backend_;
    ControlFlow flow_ = ControlFlow::wait();
    bool exiting_ = false;
  };

  static void deliver(Active& active, Handler<T>& handler, LoopEvent event) {
    std::visit(Overload{
                   [&](loop_event::Window& e) { handler.window_event(active, e.window, std::move(e.event)); },
                   [&](loop_event::Device& e) { handler.device_event(active, e.device, e.event); },
                   [&](loop_event::Suspended&) { handler.suspended(active); },
                   [&](loop_event::Resumed&) { handler.resumed(active); },
                   [&](loop_event::MemoryWarning&) { handler.memory_warning(active); },
                   [&](loop_event::Call& e) { e.run(); },
               },
               event);
  }

  detail::LoopClaim claim_;
  std::shared_ptr<Backend> backend_;
  std::optional<channel::Sender<T>> sender_;
  std::optional<channel::Receiver<T>> receiver_;  // dropped when the run ends
};
}  // namespace platform::window
