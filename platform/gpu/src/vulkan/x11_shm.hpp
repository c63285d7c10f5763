#pragma once

// A connection of the surface's own to the X server of a window, through which images are shown
// from memory shared with the server (MIT-SHM). Its events and errors arrive on this connection
// only: the window layer's connection and its Xlib error handler never see them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace platform::gpu::detail::vulkan {
class X11Shm {
 public:
  /// A segment attached by this process and by the server, already marked for removal.
  struct Segment {
    std::span<std::byte> bytes{};
    std::uint32_t id = 0;  ///< the server's name for it
  };

  /// None unless the display is local, offers MIT-SHM, and the window shows 32-bit BGRX pixels.
  static std::unique_ptr<X11Shm> open(void* display, std::uint64_t window);
  ~X11Shm();
  X11Shm(const X11Shm&) = delete;
  X11Shm& operator=(const X11Shm&) = delete;

  /// A segment of at least `size` bytes, a multiple of `alignment` long; none when the system or the
  /// server refuses one.
  std::optional<Segment> attach(std::size_t size, std::size_t alignment);
  /// Detaches on both sides; the server lets go of it with the next `sync`.
  void detach(const Segment& segment);
  /// Returns once the server has handled every request sent so far (a round trip).
  void sync();

  /// Sends the segment's `width` x `height` pixels (rows packed) to the window's top-left corner.
  /// False when the connection is broken.
  bool put(const Segment& segment, std::uint32_t width, std::uint32_t height);
  /// Handles what the server sent until the last put of `segment` completed or failed, or until
  /// `timeout_ms` passed; true when it did.
  bool wait_done(const Segment& segment, int timeout_ms);
  /// Handles what the server sent so far without waiting.
  void poll();
  /// Asks the server for the window's size (a round trip).
  void query_size();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  /// The window was destroyed or the connection broke.
  bool gone() const { return gone_; }

 private:
  struct Connection;
  explicit X11Shm(std::unique_ptr<Connection> connection);
  /// Handles one event or error; the put it ends, if any, was of segment `done`.
  void handle(const void* event, std::optional<std::uint32_t>& done);

  std::unique_ptr<Connection> connection_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool gone_ = false;
};
}  // namespace platform::gpu::detail::vulkan
