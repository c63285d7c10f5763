#pragma once

#include "platform/window/backend.hpp"

// The system clipboard of the window the runtime is running, for code on the UI thread that has no
// loop at hand, such as an application's update pasting into a text field.
namespace quorvel_ui {
/// The running loop's clipboard on the UI thread; on any other thread, or outside a run, one that
/// holds nothing and refuses every text.
platform::window::Clipboard& portapapeles();

/// Makes `clipboard` what `portapapeles` gives on this thread while it lives, then puts back the
/// one before.
class PortapapelesEnUso {
 public:
  explicit PortapapelesEnUso(platform::window::Clipboard& clipboard);
  ~PortapapelesEnUso();
  PortapapelesEnUso(const PortapapelesEnUso&) = delete;
  PortapapelesEnUso& operator=(const PortapapelesEnUso&) = delete;

 private:
  platform::window::Clipboard* anterior_;
};
}  // namespace quorvel_ui
