/*
 * Renders the four modifier flags as one line of text, spelling each as `true` or `false`.
 */
#include "quorvel_entrada/teclado.hpp"

namespace quorvel_entrada {
std::string debug_string(const Modifiers& m) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string("Modifiers { shift: ") + b(m.shift) + ", ctrl: " + b(m.ctrl) + ", alt: " + b(m.alt) +
         ", meta: " + b(m.meta) + " }";
}
}  // namespace quorvel_entrada
