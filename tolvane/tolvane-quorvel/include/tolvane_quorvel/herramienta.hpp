#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane_quorvel {
/// The canvas tools, in the order of the tool strip and of the keys 1 to 7.
enum class Herramienta : std::uint8_t { Lapiz, Flecha, Rectangulo, Elipse, Texto, Seleccion, Mano };
inline constexpr std::size_t kNumHerramientas = static_cast<std::size_t>(Herramienta::Mano) + 1;
}  // namespace tolvane_quorvel
