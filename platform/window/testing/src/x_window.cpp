/*
 * Looks at and acts on other programs' X windows, and reads what the X server and the kernel
 * report about them. Finding and capturing a window go through command-line tools, closing it
 * through a connection of its own, and the shared memory list through /proc. A window id found
 * here is the decimal text that the capture and close calls take.
 */
#include "platform/window/testing/x_window.hpp"

#include <X11/Xlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/window/testing/tools.hpp"

namespace platform::window::testing {
std::string find_window(pid_t pid, std::chrono::seconds limit) {
  // With --sync xdotool waits until a window matches, so timeout is what keeps the limit.
  const std::string found = output_of("timeout " + std::to_string(limit.count()) +
                                      " xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
  // Keeps the first id when several windows match; with no output at all, find gives npos and the
  // result is empty.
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
  // Skips the single whitespace byte between the header and the pixels, which may themselves hold
  // bytes that look like whitespace.
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  const std::size_t size = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 3;
  // A 2 x 1 picture needs 2 * 1 * 3 = 6 bytes after the header; with fewer, the capture counts as
  // failed.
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
  // With no event mask the server hands the event to the client that owns the window, which then
  // decides whether to close.
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return true;
}

int connection_socket(void* display) { return ConnectionNumber(static_cast<Display*>(display)); }

bool has_extension(void* display, const char* name) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  // Xlib fills in all three numbers, though only the yes or no is used.
  return XQueryExtension(static_cast<Display*>(display), name, &opcode, &event, &error) == True;
}

std::vector<SharedSegment> shared_segments_of(pid_t pid) {
  std::vector<SharedSegment> out;
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // the column names
  // key shmid perms size cpid lpid nattch ...
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long long key = 0;
    int id = 0;
    unsigned mode = 0;
    std::size_t size = 0;
    pid_t creator = 0;
    pid_t last = 0;
    unsigned attaches = 0;
    // The permissions column is octal: "1600" reads as 01600, which is mode 0600 marked for
    // removal. A line that does not parse is skipped.
    if (fields >> key >> id >> std::oct >> mode >> std::dec >> size >> creator >> last >> attaches && creator == pid) {
      out.push_back({size, mode, attaches});
    }
  }
  return out;
}
}  // namespace platform::window::testing
