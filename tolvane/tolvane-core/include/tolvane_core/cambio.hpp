#pragma once

#include <optional>

#include "tolvane_core/documento.hpp"
#include "tolvane_core/elemento.hpp"

namespace tolvane_core {
/// One undo history record: full copies of the live value before and the value written.
struct Cambio {
  std::optional<Elemento> antes{};    ///< absent when the element did not exist or was deleted
  std::optional<Elemento> despues{};  ///< absent for a deletion
  ElementoId id{};
  friend bool operator==(const Cambio&, const Cambio&) = default;
};
}  // namespace tolvane_core
