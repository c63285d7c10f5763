#pragma once

#include <initializer_list>
#include <string>

namespace platform::window::testing {
/// Makes sure the process has an X display: keeps `DISPLAY` when it is set, otherwise starts a private
/// Xvfb (a `width` x `height` x 24 screen) on a free display number, sets `DISPLAY` and stops the server
/// at exit; `TOLVANE_TEST_XVFB_DISABLE` names an extension that server goes without (to test what
/// happens on servers that lack it). Also gives the process a private `XDG_RUNTIME_DIR`. Returns an empty string when a display
/// is available, else why not.
std::string ensure_display(int width = 1280, int height = 800);
/// As ensure_display (at its default size), then also that every one of `tools` is on the PATH, as
/// the tests that drive or capture a real window need. Empty when they can run here, else why not.
std::string ensure_display_and_tools(std::initializer_list<const char*> tools);
}  // namespace platform::window::testing
