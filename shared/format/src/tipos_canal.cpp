#include "format/tipos/canal.hpp"

#include "escritor.hpp"
#include "lector.hpp"

namespace format::tipos {
std::expected<Bytes, Fallo> Canal::serializar() const {
  if (nombre.size() > kMaxNombreCanal) return std::unexpected(Fallo{"canal :: nombre demasiado largo"});
  detail::Writer w;
  w.u32(version);
  w.str(nombre);
  w.fixed(referencia_a);
  w.seq(raices, [](detail::Writer& ww, const firma::RaizFirmada& raiz) {
    ww.u64(raiz.numero);
    ww.fixed(raiz.raiz);
    ww.fixed(raiz.firma);
  });
  return w.take();
}

std::expected<Canal, Fallo> Canal::deserializar(std::span<const std::uint8_t> bytes) {
  auto c = detail::decodificar(bytes, "canal :: deserializacion fallida", [](detail::Lector& r) {
    return Canal{.version = r.u32(),
                 .nombre = r.str(),
                 .referencia_a = r.b32(),
                 .raices = r.seq(97, [](detail::Lector& rr) {
                   return firma::RaizFirmada{.numero = rr.u64(), .raiz = rr.b32(), .firma = rr.b64()};
                 })};
  });
  if (!c) return c;
  if (c->version != 1) return std::unexpected(Fallo{"canal :: version de format desconocida"});
  if (c->nombre.size() > kMaxNombreCanal) return std::unexpected(Fallo{"canal :: nombre excede el techo"});
  return c;
}
}  // namespace format::tipos
