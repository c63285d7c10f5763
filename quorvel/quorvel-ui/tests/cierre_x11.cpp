/*
 * Opens a display connection for a single call, sends the window a WM_PROTOCOLS client message
 * carrying WM_DELETE_WINDOW, and closes it again. True means the request was sent, not that the
 * window closed.
 */
#include "cierre_x11.hpp"

#include <X11/Xlib.h>

bool pedir_cierre(const std::string& window) {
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
