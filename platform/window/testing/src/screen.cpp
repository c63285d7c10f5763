/*
 * Reads a window's pixels through ImageMagick and asks a window to close over a short-lived X
 * connection. Both take the window as a decimal id in text and share no state.
 */
#include "platform/window/testing/screen.hpp"

#include <X11/Xlib.h>

#include <cstdio>

#include "platform/window/testing/tools.hpp"

namespace platform::window::testing {
std::optional<Picture> capture_window(const std::string& window) {
  const std::string ppm = output_of("import -window " + window + " -depth 8 ppm:- 2>/dev/null");
  Picture picture;
  int max = 0;
  int consumed = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &max, &consumed) != 3 ||
      max != 255 || picture.width <= 0 || picture.height <= 0) {
    return std::nullopt;
  }
  // One whitespace byte ends a PPM header after the maximum value. For "P6", "2 1" and "255" on
  // three lines, consumed is 10 and the pixels start at byte 11.
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  const std::size_t size = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3;
  // A capture cut short is refused here, before the copy below could run past its end.
  if (ppm.size() < start + size) return std::nullopt;
  picture.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(start),
                     ppm.begin() + static_cast<std::ptrdiff_t>(start + size));
  return picture;
}

bool request_close(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // An empty event mask makes the server send the event to the client that created the window.
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return true;
}
}  // namespace platform::window::testing
