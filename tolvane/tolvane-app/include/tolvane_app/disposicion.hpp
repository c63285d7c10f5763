#pragma once

#include <cstdint>

namespace tolvane_app {
/// The side panel the window shows, if any.
enum class Lateral : std::uint8_t { Ninguno, Cajon, Sesion };

/// The part of the window that takes the keyboard: the canvas or one of the two text fields.
enum class Enfoque : std::uint8_t { Lienzo, Texto, Union };
}  // namespace tolvane_app
