/*
 * Writes a session as debug text, its address quoted and escaped by fmt.
 */
#include "tolvane_app/mensajes.hpp"

#include <fmt/format.h>

namespace tolvane_app {
std::string debug_string(const Sesion& sesion) {
  return fmt::format("Sesion {{ direccion: {:?}, pares: {} }}", sesion.direccion, sesion.pares);
}
}  // namespace tolvane_app
