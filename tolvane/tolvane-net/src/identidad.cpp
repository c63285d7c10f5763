/*
 * Seals content by encoding it once and signing the hash of those bytes, so the signature covers
 * exactly the body the envelope carries.
 */
#include "tolvane_net/identidad.hpp"

#include "format/cable/hash.hpp"
#include "platform/diag/fatal.hpp"

namespace tolvane_net {
SobreFirmado Identidad::sellar(const Sobre& sobre) const {
  if (!firmar) platform::diag::fatal("identidad sin firmante");
  auto cuerpo = a_bytes(sobre);
  const auto firma = (*firmar)(format::cable::hash(cuerpo));
  return SobreFirmado{.autor = publica, .cuerpo = std::move(cuerpo), .firma = firma};
}
}  // namespace tolvane_net
