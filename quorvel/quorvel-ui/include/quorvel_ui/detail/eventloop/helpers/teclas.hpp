#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/window/backend.hpp"
#include "platform/window/events.hpp"
#include "quorvel_entrada/teclado.hpp"

namespace quorvel_ui::eventloop::helpers {
/// True when `key` is a character key whose text starts with `c`; ASCII letters match either case.
bool key_is_char(const quorvel_entrada::Key& key, char32_t c);

/// Whether `QUORVEL_DEBUG_KEY` asks for the key trace: set to anything but "0" (read once).
bool debug_key_enabled();

/// The trace line of a window-system key event at wall-clock time `t`. With `enmascarado` (the
/// key goes into a masked field) neither the character of the key nor its text is shown.
std::string linea_tecla(const platform::window::event::KeyboardInput& event, const quorvel_entrada::Modifiers& mods,
                        bool enmascarado, std::chrono::system_clock::time_point t);

/// Writes the trace line of a key event to standard error.
void depurar_tecla(const platform::window::event::KeyboardInput& event, const quorvel_entrada::Modifiers& mods,
                   bool enmascarado);

/// Sets the clipboard's text; a refusal is ignored.
void copy_to_clipboard(platform::window::Clipboard& clipboard, std::string_view text);
}  // namespace quorvel_ui::eventloop::helpers
