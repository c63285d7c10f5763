#include "format/tipos/objeto.hpp"

#include "escritor.hpp"
#include "lector.hpp"

namespace format::tipos {
std::expected<Bytes, Fallo> Objeto::serializar() const {
  detail::Writer w;
  w.bytes(datos);
  w.seq(enlaces, [](detail::Writer& ww, const Bytes32& e) { ww.fixed(e); });
  return w.take();
}

std::expected<Objeto, Fallo> Objeto::deserializar(std::span<const std::uint8_t> bytes) {
  return detail::decodificar(bytes, "objeto :: deserializacion fallida", [](detail::Lector& r) {
    return Objeto{.datos = r.bytes(), .enlaces = r.seq(32, [](detail::Lector& rr) { return rr.b32(); })};
  });
}
}  // namespace format::tipos
