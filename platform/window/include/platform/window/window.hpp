#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/cursor.hpp"

namespace platform::window {
/// A size in physical pixels.
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

/// The X11 handles a GPU surface can be made from.
struct X11Handles {
  void* display = nullptr;   ///< Xlib `Display*`
  std::uint64_t window = 0;  ///< Xlib `Window`
};

/// A top-level window; destroyed with its last owner.
class Window {
 public:
  virtual ~Window() = default;

  /// Stable identifier, unique among the process's live windows.
  virtual std::uint32_t id() const = 0;
  virtual void set_visible(bool visible) = 0;
  /// Drawable size in physical pixels.
  virtual PhysicalSize inner_size_physical() const = 0;
  /// Asks the window system for a new inner size (physical pixels).
  virtual void request_inner_size(PhysicalSize size) = 0;
  /// The top-left corner of the drawable area on the screen, in pixels.
  virtual std::pair<std::int32_t, std::int32_t> position() const = 0;
  /// Physical pixels per logical pixel.
  virtual double scale_factor() const = 0;
  /// True while the window is hidden or minimised: nothing drawn into it would be seen.
  virtual bool occluded() const = 0;
  /// Gives the window the keyboard focus and raises it.
  virtual void focus() = 0;
  /// Minimises (true) or restores (false) the window.
  virtual void set_minimised(bool minimised) = 0;
  /// Borderless full screen on the window's monitor (true) or windowed (false).
  virtual void set_fullscreen(bool fullscreen) = 0;
  /// Shows `cursor` while the pointer is over the window; `Cursor::Unset` shows the default.
  /// while the pointer is over the window.
  virtual void set_cursor(Cursor cursor) = 0;
  /// The cursor last given to `set_cursor` (`Cursor::Unset` before the first call).
  Cursor cursor() const { return cursor_; }
  /// Called right before a frame is presented; nothing to do on this platform.
  void pre_present_notify() {}

  /// Asks the event loop for one redraw event; requests made before it is delivered are merged.
  void request_redraw() {
    redraw_pending_ = true;
    ++redraw_requests_;
  }
  /// How many times a redraw was asked for.
  std::uint64_t redraw_requests() const { return redraw_requests_; }
  /// The event loop's side: whether a redraw is pending, clearing it.
  bool take_redraw_request() { return std::exchange(redraw_pending_, false); }
  bool redraw_pending() const { return redraw_pending_; }
  /// A redraw the window system asked for: its contents were lost (uncovered, shown again), so the
  /// next frame must be presented even when it shows what the last one did.
  void request_repaint() {
    repaint_pending_ = true;
    request_redraw();
  }
  /// Whether a repaint was asked for since the last call, clearing it.
  bool take_repaint_request() { return std::exchange(repaint_pending_, false); }

  /// Vulkan instance extensions needed to present to this window; empty when it has no native window.
  virtual std::vector<std::string> vulkan_instance_extensions() const = 0;
  /// Makes a `VkSurfaceKHR` (returned as its 64-bit handle) on the given `VkInstance`.
  [[nodiscard]] virtual std::expected<std::uint64_t, std::string> create_vulkan_surface(
      void* vk_instance) const = 0;
  /// The raw X11 handles, when the window is a native X11 window.
  [[nodiscard]] virtual std::expected<X11Handles, std::string> x11_handles() const = 0;

 protected:
  Cursor cursor_ = Cursor::Unset;

 private:
  bool redraw_pending_ = false;
  bool repaint_pending_ = false;
  std::uint64_t redraw_requests_ = 0;
};
}  // namespace platform::window
