#include "format/tipos/configuracion.hpp"

#include "escritor.hpp"
#include "lector.hpp"

namespace format::tipos {
std::expected<Bytes, Fallo> Configuracion::serializar() const {
  detail::Writer w;
  w.u32(version);
  w.u16(numero);
  w.fixed(datos);
  return w.take();
}

std::expected<Configuracion, Fallo> Configuracion::deserializar(std::span<const std::uint8_t> bytes) {
  auto c = detail::decodificar(bytes, "configuracion :: deserializacion fallida", [](detail::Lector& r) {
    return Configuracion{.version = r.u32(), .numero = r.u16(), .datos = r.fixed<20>()};
  });
  if (c && c->version != 1) return std::unexpected(Fallo{"configuracion :: version de format desconocida"});
  return c;
}
}  // namespace format::tipos
