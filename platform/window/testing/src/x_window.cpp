#include "platform/window/testing/x_window.hpp"

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "platform/window/testing/tools.hpp"

namespace platform::window::testing {
std::string find_window(pid_t pid, std::chrono::seconds limit) {
  const std::string found = output_of("timeout " + std::to_string(limit.count()) +
                                      " xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
  return found.substr(0, found.find('\n'));
}

std::optional<Picture> capture_window(const std::string& window) {
  const std::string ppm = output_of("import -window " + window + " -depth 8 ppm:- 2>/dev/null");
  Picture img;
  int max = 0;
  int consumed = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &img.width, &img.height, &max, &consumed) != 3 || max != 255 ||
      img.width <= 0 || img.height <= 0) {
    return std::nullopt;
  }
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  const std::size_t size = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 3;
  if (ppm.size() < start + size) return std::nullopt;
  img.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(start),
                 ppm.begin() + static_cast<std::ptrdiff_t>(start + size));
  return img;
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
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return true;
}

int connection_socket(void* display) { return ConnectionNumber(static_cast<Display*>(display)); }
}  // namespace platform::window::testing
