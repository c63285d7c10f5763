#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/vector/color.hpp"

namespace tolvane_app {
using platform::vector::Color;

/// The window's colours, named by index (see the built-in theme for what each paints).
struct Tema {
  std::string nombre{};
  std::array<Color, 16> colores{};

  const Color& operator[](std::size_t i) const { return colores.at(i); }
  friend bool operator==(const Tema&, const Tema&) = default;
};

/// The one built-in theme, "Ivra".
Tema tema_ivra();
}  // namespace tolvane_app
