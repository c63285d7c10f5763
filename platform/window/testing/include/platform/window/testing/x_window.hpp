#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::window::testing {
/// An RGB picture of a window, 8 bits a channel, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

/// The (decimal) id of the first visible X window of process `pid`, once one shows within `limit`;
/// empty otherwise.
std::string find_window(pid_t pid, std::chrono::seconds limit);

/// What the X window with this (decimal) id shows now, through ImageMagick's `import`; none when it
/// cannot be read.
std::optional<Picture> capture_window(const std::string& window);

/// Asks the X window with this (decimal) id to close, as a window manager's close button does; false
/// when there is no display.
bool request_close(const std::string& window);

/// The socket of an Xlib `Display*`'s connection to the X server.
int connection_socket(void* display);

/// Whether the X server of an Xlib `Display*` offers the extension `name` (for example "MIT-SHM").
bool has_extension(void* display, const char* name);

/// A System V shared memory segment, as the kernel lists it.
struct SharedSegment {
  std::size_t size = 0;
  unsigned mode = 0;      ///< permission bits, with 01000 once marked for removal
  unsigned attaches = 0;  ///< processes that have it attached
};

/// The shared memory segments that process `pid` created and that still exist.
std::vector<SharedSegment> shared_segments_of(pid_t pid);
}  // namespace platform::window::testing
