#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>

#include "platform/window/video.hpp"

namespace platform::window {
/// The SDL system cursor of each cursor: CSS names mapped to the nearest SDL shape.
SDL_SystemCursor system_cursor_for(Cursor cursor);

/// SDL cursors made on first use and freed with the video connection.
struct Video::Cursors {
  std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> made{};
  Cursors() = default;
  Cursors(const Cursors&) = delete;
  Cursors& operator=(const Cursors&) = delete;
  ~Cursors() {
    for (SDL_Cursor* cursor : made) {
      if (cursor != nullptr) SDL_FreeCursor(cursor);
    }
  }
};
}  // namespace platform::window
