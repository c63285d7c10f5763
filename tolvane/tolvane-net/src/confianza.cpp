/*
 * Decides whether a sealed envelope is trusted and, if so, decodes it. Every refusal gives the
 * same empty result, so the caller cannot tell which check failed.
 */
#include "tolvane_net/confianza.hpp"

#include <fmt/format.h>

#include "format/cable/hash.hpp"

namespace tolvane_net {
Confianza Confianza::con_verificador(Verificador verificador) {
  return Confianza{.verificador = std::make_shared<const Verificador>(std::move(verificador)),
                   .anillo = std::nullopt};
}

std::optional<Sobre> Confianza::abrir(const SobreFirmado& sobre) const {
  // The ring is consulted before any cryptography, and nothing is decoded before the signature holds.
  if (anillo && !anillo->contains(sobre.autor)) return std::nullopt;
  if (!verificador || !(*verificador)(sobre.autor, format::cable::hash(sobre.cuerpo), sobre.firma)) {
    return std::nullopt;
  }
  auto contenido = decode_sobre(sobre.cuerpo);
  if (!contenido) return std::nullopt;
  return std::move(*contenido);
}

// The first call closes an open ring: from then on only admitted keys pass. False means the key
// was already in.
bool Confianza::admitir(const format::Bytes32& autor) {
  if (!anillo) anillo.emplace();
  return anillo->insert(autor).second;
}

std::string debug_string(const Confianza& confianza) {
  // An open ring and an empty one both print 0.
  return fmt::format("Confianza {{ anillo: {} }}", confianza.anillo ? confianza.anillo->size() : 0);
}
}  // namespace tolvane_net
