/*
 * Maps toolkit cursor codes to SDL system cursors and shows them. Several codes share one shape,
 * and the cursor objects are cached by shape, not by code.
 */
#include "sdl_cursors.hpp"

namespace platform::window {
SDL_SystemCursor system_cursor_for(Cursor cursor) {
  static constexpr SDL_SystemCursor kTable[] = {
      SDL_SYSTEM_CURSOR_ARROW,     // 0 default
      SDL_SYSTEM_CURSOR_HAND,      // 1 pointer
      SDL_SYSTEM_CURSOR_IBEAM,     // 2 text
      SDL_SYSTEM_CURSOR_CROSSHAIR, // 3 crosshair
      SDL_SYSTEM_CURSOR_SIZEALL,   // 4 move
      SDL_SYSTEM_CURSOR_HAND,      // 5 grab
      SDL_SYSTEM_CURSOR_HAND,      // 6 grabbing
      SDL_SYSTEM_CURSOR_NO,        // 7 not-allowed
      SDL_SYSTEM_CURSOR_ARROW,     // 8 copy
      SDL_SYSTEM_CURSOR_NO,        // 9 no-drop
      SDL_SYSTEM_CURSOR_WAIT,      // 10 wait
      SDL_SYSTEM_CURSOR_WAITARROW, // 11 progress
      SDL_SYSTEM_CURSOR_ARROW,     // 12 help
      SDL_SYSTEM_CURSOR_SIZEWE,    // 13 col-resize
      SDL_SYSTEM_CURSOR_SIZENS,    // 14 row-resize
      SDL_SYSTEM_CURSOR_SIZEWE,    // 15 ew-resize
      SDL_SYSTEM_CURSOR_SIZENS,    // 16 ns-resize
      SDL_SYSTEM_CURSOR_SIZENESW,  // 17 nesw-resize
      SDL_SYSTEM_CURSOR_SIZENWSE,  // 18 nwse-resize
      SDL_SYSTEM_CURSOR_ARROW,     // 19 zoom-in
      SDL_SYSTEM_CURSOR_ARROW,     // 20 zoom-out
  };
  // Stops the build when a cursor is added before `Unset` without a row here.
  static_assert(std::size(kTable) == static_cast<std::size_t>(Cursor::Unset),
                "a shape for every cursor but Unset");
  const auto code = static_cast<std::size_t>(cursor);
  // `Unset` is one past the last row, so it gets the arrow, as would any higher value.
  return code < std::size(kTable) ? kTable[code] : SDL_SYSTEM_CURSOR_ARROW;
}

void Video::show_cursor(Cursor cursor) {
  const SDL_SystemCursor id = system_cursor_for(cursor);
  // A reference to the cache slot, so a cursor made below is kept for later calls: pointer (1) and
  // grab (5) share the hand.
  SDL_Cursor*& made = cursors_->made[id];
  if (made == nullptr) made = SDL_CreateSystemCursor(id);
  // If SDL could not make the cursor, the current one stays and the slot remains null, so the next
  // call tries again.
  if (made != nullptr) SDL_SetCursor(made);
}
}  // namespace platform::window
