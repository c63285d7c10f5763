/*
 * Formats a suggestion as one line of Spanish text with its start node, node count, rectangle and
 * still frames, adding the label cut to 28 characters when there is one.
 */
#include "quorvel_compositor/render/sugerencia.hpp"

#include <fmt/format.h>


namespace quorvel_compositor::sugerencia {
namespace {
/// The first `n` Unicode scalar values of valid UTF-8 text.
std::string primeros(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence, so a cut never splits a character: \"ñ\"
    // starts with 0xC3 and advances by 2.
    i += byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  }
  return text.substr(0, std::min(i, text.size()));
}
}  // namespace

std::string describir(const SugerenciaBoundary& s) {
  const std::string label = s.etiqueta ? fmt::format(" «{}»", primeros(*s.etiqueta, 28)) : std::string();
  return fmt::format("  nodo {} · {} nodos · ({:.0f},{:.0f} {:.0f}×{:.0f}) · {} cuadros quieto{}", s.inicio, s.nodos,
                     s.rect.x, s.rect.y, s.rect.w, s.rect.h, s.cuadros, label);
}
}  // namespace quorvel_compositor::sugerencia
