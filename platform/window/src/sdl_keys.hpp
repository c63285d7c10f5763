#pragma once

#include <SDL.h>

#include <optional>
#include <string>

#include "platform/window/events.hpp"

namespace platform::window::sdl {
/// The toolkit number of a named key; none for printable and unknown keys. Super is not Meta: it
/// is a key with no name here.
std::optional<KeyCode> named_code(SDL_Keycode key);

/// The logical key of a press: a named key whatever its text, else the paired text, else the
/// unshifted character of the physical key (X11 gives no text with Ctrl held), else a key with no
/// name.
LogicalKey logical_key(const SDL_Keysym& keysym, const std::optional<std::string>& text);

/// The four modifiers of an SDL modifier mask; the GUI keys are Super.
ModifiersState modifiers_of(Uint16 mod);
}  // namespace platform::window::sdl
