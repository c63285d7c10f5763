/*
 * Plays a timed script of events to the loop without a window system. `next_batch` moves a clock
 * forward instead of sleeping, then `take_due` turns each script entry whose time has come into a
 * loop event. Real time passes only when the loop waits with an empty script: it may then block on
 * the wake state that other threads signal through the waker. A run ends when the script is used
 * up with no wake, or at the iteration cap.
 */
#include "platform/window/fake_backend.hpp"

#include <algorithm>
#include <utility>

namespace platform::window {
// Wakes from other threads; the loop may block on it in real time while idle.
struct FakeBackend::WakeState final : Waker {
  // Guards `pending` and `closed`, which are set from other threads as well as the loop's.
  std::mutex mutex;
  std::condition_variable woken;
  bool pending = false;
  bool closed = false;

  void wake() override {
    {
      const std::lock_guard lock(mutex);
      // After closing, a late wake is ignored, so `pending` stays false.
      if (closed) return;
      pending = true;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    woken.notify_all();
  }
  bool is_pending() {
    const std::lock_guard lock(mutex);
    return pending;
  }
};

std::shared_ptr<FakeBackend> FakeBackend::create(std::vector<ScriptEntry> script) {
  return create(std::move(script), Options{});
}

std::shared_ptr<FakeBackend> FakeBackend::create(std::vector<ScriptEntry> script, Options options) {
  return std::shared_ptr<FakeBackend>(new FakeBackend(std::move(script), std::move(options)));
}

FakeBackend::FakeBackend(std::vector<ScriptEntry> script, Options options)
    : start_(clock_.now()), wake_(std::make_shared<WakeState>()), options_(std::move(options)) {
  // Stable, so entries with the same time are delivered in the order they were written.
  std::stable_sort(script.begin(), script.end(), [](const ScriptEntry& a, const ScriptEntry& b) { return a.at < b.at; });
  script_.assign(std::make_move_iterator(script.begin()), std::make_move_iterator(script.end()));
}

std::shared_ptr<Waker> FakeBackend::waker() { return wake_; }

void FakeBackend::clear_wake() {
  const std::lock_guard lock(wake_->mutex);
  wake_->pending = false;
}

void FakeBackend::close_waker() {
  const std::lock_guard lock(wake_->mutex);
  wake_->closed = true;
  wake_->pending = false;
}

std::expected<std::shared_ptr<Window>, std::string> FakeBackend::create_window(const WindowAttributes& attributes) {
  // Each call uses up one scripted failure, first to last. A failed call adds nothing to
  // `created_`, so it takes no window number.
  if (!options_.window_failures.empty()) {
    std::string why = std::move(options_.window_failures.front());
    options_.window_failures.pop_front();
    return std::unexpected(std::move(why));
  }
  auto window = FakeWindow::create({attributes.width, attributes.height});
  window->set_visible(attributes.visible);
  window->set_title(attributes.title);
  // Held weakly, so the window still dies with its last outside owner.
  created_.push_back(window);
  return std::shared_ptr<Window>(window);
}

std::vector<std::shared_ptr<Window>> FakeBackend::windows() {
  std::vector<std::shared_ptr<Window>> live;
  for (const auto& weak : created_) {
    if (auto window = weak.lock()) live.push_back(std::move(window));
  }
  return live;
}

// `n` counts successful creations from 0. Dead windows keep their slot, so the numbers used in a
// script never shift; a dead or not yet created window gives null.
std::shared_ptr<FakeWindow> FakeBackend::window(std::size_t n) const {
  return n < created_.size() ? created_[n].lock() : nullptr;
}

std::optional<Instant> FakeBackend::next_time() const {
  if (script_.empty()) return std::nullopt;
  return start_ + script_.front().at;
}

std::vector<LoopEvent> FakeBackend::take_due() {
  std::vector<LoopEvent> due;
  const Instant now = clock_.now();
  // Entry times are offsets from `start_`. With entries at 5, 5 and 20 ms and the clock 5 ms in,
  // the first two are taken and the third stays.
  while (!script_.empty() && start_ + script_.front().at <= now) {
    script::Step step = std::move(script_.front().step);
    script_.pop_front();
    std::visit(
        [&](auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, script::ToWindow>) {
            const auto target = window(s.window);
            if (!target) return;  // a window that does not exist (yet or any more) gets nothing
            // The size is stored before the event goes out, so a handler that asks the window sees
            // the same size as the event carries.
            if (const auto* resized = std::get_if<event::Resized>(&s.event)) target->request_inner_size(resized->size);
            due.emplace_back(loop_event::Window{target->id(), std::move(s.event)});
          } else if constexpr (std::is_same_v<S, script::ToDevice>) {
            due.emplace_back(loop_event::Device{s.device, s.event});
          } else if constexpr (std::is_same_v<S, script::Suspend>) {
            due.emplace_back(loop_event::Suspended{});
          } else if constexpr (std::is_same_v<S, script::Resume>) {
            due.emplace_back(loop_event::Resumed{});
          } else if constexpr (std::is_same_v<S, script::MemoryWarning>) {
            due.emplace_back(loop_event::MemoryWarning{});
          } else {
            due.emplace_back(loop_event::Call{std::move(s.run)});
          }
        },
        step);
  }
  return due;
}

Batch FakeBackend::first_batch() { return {StartCause::Init, take_due()}; }

bool FakeBackend::wait_for_real_wake() {
  if (options_.idle_wait.count() <= 0) return false;
  std::unique_lock lock(wake_->mutex);
  // Closing also ends the wait, but only a pending wake counts as success; a timeout or a close
  // gives false.
  return wake_->woken.wait_for(lock, options_.idle_wait, [&] { return wake_->pending || wake_->closed; }) &&
         wake_->pending;
}

std::expected<Batch, RunResult> FakeBackend::next_batch(ControlFlow flow, bool must_not_sleep) {
  // Counted before the check: with a cap of 3, two calls can go on and the third ends the run.
  if (++iterations_ >= options_.iteration_cap) {
    return std::unexpected(RunResult{RunResult::Ending::IterationCap, 1, "iteration cap reached"});
  }
  // Only read here: `pending` stays set until `clear_wake`, and until then each call polls.
  const bool woken = wake_->is_pending();
  if (must_not_sleep || woken) flow = ControlFlow::poll();
  // Records the flow after the override above, so a wait turned into a poll is listed as a poll.
  sleeps_.push_back(flow);
  StartCause cause = woken ? StartCause::WaitCancelled : StartCause::Poll;
  const std::optional<Instant> next = next_time();
  switch (flow.kind) {
    case ControlFlow::Kind::Poll:
      break;
    case ControlFlow::Kind::WaitUntil:
      // With a deadline at 20 ms, an entry at 15 stops the clock at 15 as a cancelled wait. An
      // entry at exactly 20 counts as the deadline being reached, and `take_due` still delivers it
      // in this batch.
      if (next && *next < flow.deadline) {
        clock_.advance_to(*next);
        cause = StartCause::WaitCancelled;
      } else {
        clock_.advance_to(flow.deadline);
        cause = StartCause::ResumeTimeReached;
      }
      break;
    case ControlFlow::Kind::Wait:
      if (next) {
        clock_.advance_to(*next);
        cause = StartCause::WaitCancelled;
      } else if (wait_for_real_wake()) {
        cause = StartCause::WaitCancelled;
      } else {
        // Nothing is left that could ever wake the loop, so the run ends.
        return std::unexpected(RunResult{RunResult::Ending::ScriptDone, 1, "script done"});
      }
      break;
  }
  return Batch{cause, take_due()};
}
}  // namespace platform::window
