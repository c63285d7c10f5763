#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/window/window.hpp"

namespace platform::window {
/// What a new window looks like.
struct WindowAttributes {
  std::string title = "quorvel";
  std::uint32_t width = 800;
  std::uint32_t height = 600;
  bool visible = true;
};

/// The window system connection (SDL2 video on X11). Windows keep it open while they live.
class Video : public std::enable_shared_from_this<Video> {
 public:
  /// Connects to the display; the error is the window system's own text.
  [[nodiscard]] static std::expected<std::shared_ptr<Video>, std::string> open();
  ~Video();
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  /// A new window (hidden until shown when `visible` is false); the error is the window system's text.
  [[nodiscard]] std::expected<std::shared_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes);

  /// Handles pending window-system events: sizes and visibility become current.
  void pump();

  /// Shows the system cursor for a toolkit cursor code; each system cursor is made once.
  void show_cursor(Cursor cursor);

 private:
  struct Cursors;
  Video();
  std::unique_ptr<Cursors> cursors_;
};
}  // namespace platform::window
