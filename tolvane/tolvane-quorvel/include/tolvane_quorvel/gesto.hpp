#pragma once

#include <optional>
#include <variant>

#include "tolvane_core/documento.hpp"
#include "tolvane_core/elemento.hpp"

namespace tolvane_quorvel {
namespace gesto {
/// A finished drawing gesture: add this element.
struct Nuevo {
  tolvane_core::Elemento elemento{};
  friend bool operator==(const Nuevo&, const Nuevo&) = default;
};
/// Move the element by (dx, dy) board units.
struct Mover {
  tolvane_core::ElementoId id{};
  float dx = 0;
  float dy = 0;
  friend bool operator==(const Mover&, const Mover&) = default;
};
/// The selection changed; it is already stored in the gesture state.
struct Seleccionar {
  std::optional<tolvane_core::ElementoId> id{};
  friend bool operator==(const Seleccionar&, const Seleccionar&) = default;
};
/// Begin typing a text element at this board point.
struct EmpezarTexto {
  tolvane_core::Punto punto{};
  friend bool operator==(const EmpezarTexto&, const EmpezarTexto&) = default;
};
/// Only the view transform changed.
struct Vista {
  friend bool operator==(const Vista&, const Vista&) = default;
};
}  // namespace gesto

/// What one canvas input event asks of the board.
using Gesto = std::variant<gesto::Nuevo, gesto::Mover, gesto::Seleccionar, gesto::EmpezarTexto, gesto::Vista>;
}  // namespace tolvane_quorvel
