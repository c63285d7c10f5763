#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tolvane_core/elemento.hpp"

namespace tolvane_core::guion {
/// The elements of a board script's valid lines, in order; lines end at ";" or a line feed and
/// unusable lines are skipped.
std::vector<Elemento> parsear_guion(std::string_view texto);
/// The element one script line describes, or nothing.
std::optional<Elemento> parsear_linea(std::string_view linea);
/// The point of a token "X,Y", or nothing.
std::optional<Punto> par(std::string_view token);
}  // namespace tolvane_core::guion
