/*
 * Runs the event loop on SDL: it waits for events, drains the queue and translates the whole batch
 * into loop events. Input and window events are passed on only for live windows this backend
 * created. Modifier state and held keys are remembered between batches, so changes are reported
 * once and a release matches its press. Other threads reach the loop only through the waker, which
 * posts a registered SDL event. `sdl_backend` sets up video, that event type, file drops and text
 * input before the backend exists.
 */
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/window/backend.hpp"
#include "platform/window/video.hpp"
#include "sdl_keys.hpp"

namespace platform::window {
namespace {
// Sends the loop's registered event once per drain; the flag keeps SDL's bounded queue from
// filling with wakes, and `closed` keeps proxies off SDL once the loop has shut down.
class SdlWaker final : public Waker {
 public:
  explicit SdlWaker(Uint32 type) : type_(type) {}
  void wake() override {
    // Held across the push, so once `close` returns no push is under way and none can start.
    const std::lock_guard lock(mutex_);
    // `closed_` is tested first, so a wake after closing leaves the flag alone. If the flag was
    // already set, an earlier event is still to be handled and will wake the loop for this call
    // too.
    if (closed_ || pending_.exchange(true)) return;
    SDL_Event event{};
    event.type = type_;
    // Zero means an event filter dropped it and a negative result means failure; a flag left set
    // would block all later wakes.
    if (SDL_PushEvent(&event) <= 0) pending_.store(false);  // the next send retries
  }
  void clear() { pending_.store(false); }
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> pending_{false};
  bool closed_ = false;
  Uint32 type_;
};

class SdlClipboard final : public Clipboard {
 public:
  // Copied because SDL needs a terminating NUL, which a `string_view` does not promise.
  bool set_text(std::string_view text) override { return SDL_SetClipboardText(std::string(text).c_str()) == 0; }
  // SDL waits for the owner's answer for at most a second, then reports an empty text.
  std::optional<std::string> get_text() override {
    char* held = SDL_GetClipboardText();
    if (held == nullptr) return std::nullopt;
    std::optional<std::string> text;
    // SDL gives an empty string both for failure and for no text, so empty is reported as nothing.
    if (*held != '\0') text.emplace(held);
    // SDL allocates the text and the caller must free it, also when it is empty.
    SDL_free(held);
    return text;
  }
};

class SdlBackend final : public Backend {
 public:
  SdlBackend(std::shared_ptr<Video> video, Uint32 wake_type)
      : video_(std::move(video)), waker_(std::make_shared<SdlWaker>(wake_type)) {}
  // Proxies may hold the waker longer than the backend lives; closing it first stops them from
  // pushing to SDL after video is gone.
  ~SdlBackend() override { waker_->close(); }

  const Clock& clock() const override { return clock_; }
  Clipboard& clipboard() override { return clipboard_; }
  std::shared_ptr<Waker> waker() override { return waker_; }
  void clear_wake() override { waker_->clear(); }
  void close_waker() override { waker_->close(); }

  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) override {
    auto window = video_->create_window(attributes);
    // Only a weak reference is kept, so the backend does not extend a window's life. On failure
    // the error passes through unchanged.
    if (window) windows_.push_back(*window);
    return window;
  }

  std::vector<std::shared_ptr<Window>> windows() override {
    std::vector<std::shared_ptr<Window>> live;
    // Dead entries are removed here, and creation order is kept for the rest.
    std::erase_if(windows_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : windows_) {
      if (auto window = weak.lock()) live.push_back(std::move(window));
    }
    return live;
  }

  Batch first_batch() override { return {StartCause::Init, translate(drain({}))}; }

  std::expected<Batch, RunResult> next_batch(ControlFlow flow, bool must_not_sleep) override {
    // Work that is already waiting turns any wait into a poll, so the queue is drained without
    // blocking.
    if (must_not_sleep) flow = ControlFlow::poll();
    std::vector<SDL_Event> raw;
    StartCause cause = StartCause::Poll;
    SDL_Event first;
    switch (flow.kind) {
      case ControlFlow::Kind::Poll:
        break;
      case ControlFlow::Kind::Wait:
        if (SDL_WaitEvent(&first) == 0) {
          return std::unexpected(RunResult{RunResult::Ending::Failed, 1, SDL_GetError()});
        }
        // The wait has already taken this event off the queue, so it must go first in the batch,
        // ahead of what `drain` adds.
        raw.push_back(first);
        cause = StartCause::WaitCancelled;
        break;
      case ControlFlow::Kind::WaitUntil:
        // Assumed until an event arrives; it also holds when the deadline has already passed on
        // entry.
        cause = StartCause::ResumeTimeReached;
        for (;;) {
          const auto left = flow.deadline - clock_.now();
          if (left <= std::chrono::nanoseconds::zero()) break;
          // Rounded up so that 0.3 ms left waits 1 ms instead of spinning with a timeout of 0. The
          // upper bound, about 12 days, keeps the value within `int`; for a later deadline the
          // loop simply waits again.
          const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
          const int timeout = static_cast<int>(std::clamp<long long>(ms, 1, 1 << 30));
          // Any other result is a timeout or an error. The time left is worked out afresh, so the
          // loop ends only on an event or at the deadline.
          if (SDL_WaitEventTimeout(&first, timeout) == 1) {
            raw.push_back(first);
            cause = StartCause::WaitCancelled;
            break;
          }
        }
        break;
    }
    return Batch{cause, translate(drain(std::move(raw)))};
  }

 private:
  // Key and text pairing needs the whole batch before translating.
  static std::vector<SDL_Event> drain(std::vector<SDL_Event> raw) {
    // Appends in queue order, so an event the wait took stays at the front.
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) raw.push_back(event);
    return raw;
  }

  std::shared_ptr<Window> window_by_id(Uint32 id) {
    for (const auto& weak : windows_) {
      // Locking gives null for a window that has died, which is then skipped.
      auto window = weak.lock();
      if (window && window->id() == id) return window;
    }
    return nullptr;
  }

  void to_window(std::vector<LoopEvent>& out, Uint32 id, WindowEvent event) {
    // SDL can still deliver events queued for a window that is already destroyed; they are dropped
    // here.
    if (window_by_id(id)) out.emplace_back(loop_event::Window{id, std::move(event)});
  }

  // Physical pixels per window-system point along x and y (1 on X11).
  static std::pair<double, double> pixel_ratio(Uint32 id) {
    // Mouse positions arrive in window points: 800 points over 1600 pixels gives 2. An unknown
    // window or a zero size gives 1, which avoids a division by zero.
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window == nullptr) return {1, 1};
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    return {w > 0 ? static_cast<double>(pw) / w : 1, h > 0 ? static_cast<double>(ph) / h : 1};
  }

  void modifiers_before(std::vector<LoopEvent>& out, Uint32 id, Uint16 mod) {
    // Called before the key event is added, so the receiver knows the new modifiers when the key
    // arrives. Nothing is sent when they are unchanged.
    const ModifiersState now = sdl::modifiers_of(mod);
    if (now == modifiers_) return;
    modifiers_ = now;
    to_window(out, id, event::ModifiersChanged{now});
  }

  void window_event(std::vector<LoopEvent>& out, const SDL_WindowEvent& e) {
    // The shared pointer keeps the window alive while its event is handled.
    const auto window = window_by_id(e.windowID);
    if (!window) return;
    switch (e.event) {
      case SDL_WINDOWEVENT_CLOSE:
        to_window(out, e.windowID, event::CloseRequested{});
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Read from the window because the event's own numbers are in points, not physical pixels.
        to_window(out, e.windowID, event::Resized{window->inner_size_physical()});
        break;
      case SDL_WINDOWEVENT_MOVED:
        to_window(out, e.windowID, event::Moved{e.data1, e.data2});
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        to_window(out, e.windowID, event::Focused{true});
        // Modifiers may have changed while another window had the focus, and no key event told
        // this one.
        modifiers_before(out, e.windowID, static_cast<Uint16>(SDL_GetModState()));
        // SDL has one current cursor for the whole application, so the window's own choice is set
        // again on focus and on entry.
        video_->show_cursor(window->cursor());
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        to_window(out, e.windowID, event::Focused{false});
        break;
      case SDL_WINDOWEVENT_ENTER:
        to_window(out, e.windowID, event::CursorEntered{});
        video_->show_cursor(window->cursor());
        break;
      case SDL_WINDOWEVENT_LEAVE:
        to_window(out, e.windowID, event::CursorLeft{});
        break;
      case SDL_WINDOWEVENT_EXPOSED:
        // No event is added to the batch; the request is stored on the window until
        // `take_repaint_request` reads it.
        window->request_repaint();  // the window system lost the contents: presented again
        break;
      case SDL_WINDOWEVENT_HIDDEN:
      case SDL_WINDOWEVENT_MINIMIZED:
        to_window(out, e.windowID, event::Occluded{true});
        break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
        to_window(out, e.windowID, event::Occluded{false});
        break;
      default:
        break;
    }
  }

  std::vector<LoopEvent> translate(const std::vector<SDL_Event>& raw) {
    std::vector<LoopEvent> out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Events are handled in arrival order, and one SDL event may give none, one or two loop
      // events.
      const SDL_Event& e = raw[i];
      switch (e.type) {
        case SDL_WINDOWEVENT:
          window_event(out, e.window);
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          const bool pressed = e.type == SDL_KEYDOWN;
          std::optional<std::string> text;
          // The text of a press arrives as the very next event of the same window.
          if (pressed && i + 1 < raw.size() && raw[i + 1].type == SDL_TEXTINPUT &&
              raw[i + 1].text.windowID == e.key.windowID) {
            // Taken into the key event, and the extra step of `i` keeps the text from being
            // handled a second time.
            text = std::string(raw[i + 1].text.text);
            ++i;
          }
          modifiers_before(out, e.key.windowID, e.key.keysym.mod);
          const auto scancode = static_cast<std::uint32_t>(e.key.keysym.scancode);
          LogicalKey key;
          if (pressed) {
            key = sdl::logical_key(e.key.keysym, text);
            // Auto-repeat presses overwrite the entry, so a release matches the latest press.
            pressed_keys_[scancode] = key;
          } else if (const auto held = pressed_keys_.find(scancode); held != pressed_keys_.end()) {
            // The release reports the key stored at the press. If Shift+A gave "A" and Shift is
            // let go first, releasing the key still gives "A".
            key = std::move(held->second);
            pressed_keys_.erase(held);
          } else {
            // No press was recorded, for instance because the key went down before the window had
            // the focus; the key comes from the keysym alone.
            key = sdl::logical_key(e.key.keysym, std::nullopt);
          }
          to_window(out, e.key.windowID,
                    event::KeyboardInput{.device = 0,
                                         .logical_key = std::move(key),
                                         .native_code = scancode,
                                         .text = std::move(text),
                                         .state = pressed ? ElementState::Pressed : ElementState::Released,
                                         .repeat = e.key.repeat != 0});
          break;
        }
        case SDL_TEXTINPUT:
          break;  // text with no key press before it (input-method commits): dropped
        case SDL_MOUSEMOTION: {
          // SDL also makes mouse events out of touches; the finger cases below report those, so
          // passing both would count the input twice.
          if (e.motion.which == SDL_TOUCH_MOUSEID) break;
          const auto [rx, ry] = pixel_ratio(e.motion.windowID);
          to_window(out, e.motion.windowID,
                    event::CursorMoved{e.motion.which, static_cast<double>(e.motion.x) * rx,
                                       static_cast<double>(e.motion.y) * ry});
          break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          if (e.button.which == SDL_TOUCH_MOUSEID) break;
          // Kept for buttons without a case of their own.
          MouseButton button = MouseButton::Other;
          switch (e.button.button) {
            case SDL_BUTTON_LEFT: button = MouseButton::Left; break;
            case SDL_BUTTON_RIGHT: button = MouseButton::Right; break;
            case SDL_BUTTON_MIDDLE: button = MouseButton::Middle; break;
            case SDL_BUTTON_X1: button = MouseButton::Back; break;
            case SDL_BUTTON_X2: button = MouseButton::Forward; break;
            default: break;
          }
          to_window(out, e.button.windowID,
                    event::MouseInput{e.button.which,
                                      e.type == SDL_MOUSEBUTTONDOWN ? ElementState::Pressed : ElementState::Released,
                                      button});
          break;
        }
        case SDL_MOUSEWHEEL: {
          if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
          // A flipped wheel reports reversed values, so the sign turns them back: 1.0 becomes
          // -1.0.
          const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
          to_window(out, e.wheel.windowID,
                    event::MouseWheel{e.wheel.which, event::LineDelta{sign * e.wheel.preciseX, sign * e.wheel.preciseY},
                                      TouchPhase::Moved});
          break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
          const auto window = window_by_id(e.tfinger.windowID);
          if (!window) break;
          const PhysicalSize size = window->inner_size_physical();
          // Finger ids may repeat across touch devices, so the device id is mixed in. The result
          // depends on these two ids alone, so a finger keeps its id from `Started` to `Ended`.
          const std::uint64_t id = static_cast<std::uint64_t>(e.tfinger.touchId) * 0x9E3779B97F4A7C15ull ^
                                   static_cast<std::uint64_t>(e.tfinger.fingerId);
          const TouchPhase phase = e.type == SDL_FINGERDOWN   ? TouchPhase::Started
                                   : e.type == SDL_FINGERUP   ? TouchPhase::Ended
                                                              : TouchPhase::Moved;
          to_window(out, e.tfinger.windowID,
                    event::Touch{static_cast<DeviceId>(e.tfinger.touchId), id, phase,
                                 static_cast<double>(e.tfinger.x) * size.width,
                                 static_cast<double>(e.tfinger.y) * size.height});
          break;
        }
        case SDL_DROPFILE:
          if (e.drop.file != nullptr) {
            to_window(out, e.drop.windowID, event::DroppedFile{e.drop.file});
            // SDL hands the path over with the event, so it is freed even when the window is gone
            // and nothing was sent.
            SDL_free(e.drop.file);
          }
          break;
        case SDL_APP_LOWMEMORY:
          out.emplace_back(loop_event::MemoryWarning{});
          break;
        case SDL_APP_WILLENTERBACKGROUND:
          out.emplace_back(loop_event::Suspended{});
          break;
        case SDL_APP_DIDENTERFOREGROUND:
          out.emplace_back(loop_event::Resumed{});
          break;
        default:
          break;  // SDL_QUIT (closing is the window's own event), the wake, and the rest
      }
    }
    return out;
  }

  // Declared first and so destroyed last, after the other members.
  std::shared_ptr<Video> video_;
  std::shared_ptr<SdlWaker> waker_;
  SteadyClock clock_;
  SdlClipboard clipboard_;
  std::vector<std::weak_ptr<Window>> windows_;
  ModifiersState modifiers_;
  // Keyed by scancode, the physical key, because the logical key can change between press and
  // release.
  std::map<std::uint32_t, LogicalKey> pressed_keys_;
};
}  // namespace

std::expected<std::shared_ptr<Backend>, std::string> sdl_backend() {
  auto video = Video::open();
  if (!video) return std::unexpected(std::move(video.error()));
  const Uint32 wake_type = SDL_RegisterEvents(1);
  // SDL returns this value when its range of user event types is used up; without a type of its
  // own the waker could not wake a blocked wait.
  if (wake_type == static_cast<Uint32>(-1)) return std::unexpected(std::string("no SDL user event left"));
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  // Without it SDL sends no text events, and key presses would carry no text.
  SDL_StartTextInput();
  return std::make_shared<SdlBackend>(std::move(*video), wake_type);
}
}  // namespace platform::window
