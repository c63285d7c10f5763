#include "format/grafo/celdas.hpp"

#include "escritor.hpp"
#include "lector.hpp"

namespace format::grafo {
std::expected<Bytes, Fallo> serializar_celdas(std::span<const CeldaNuro> celdas) {
  detail::Writer w;
  w.seq(celdas, [](detail::Writer& ww, const CeldaNuro& c) {
    ww.u32(c.numero);
    ww.fixed(c.referencia_a);
    detail::put_opt_b32(ww, c.referencia_b);
    ww.option(c.entero, [](detail::Writer& www, std::int32_t v) { www.i32(v); });
    ww.boolean(c.bandera);
  });
  return w.take();
}

std::expected<std::vector<CeldaNuro>, Fallo> deserializar_celdas(std::span<const std::uint8_t> bytes) {
  return detail::decodificar(bytes, "celdas :: deserializacion fallida", [](detail::Lector& r) {
    return r.seq(36, [](detail::Lector& rr) {
      return CeldaNuro{.numero = rr.u32(),
                       .referencia_a = rr.b32(),
                       .referencia_b = rr.option([](detail::Lector& x) { return x.b32(); }),
                       .entero = rr.option([](detail::Lector& x) { return x.i32(); }),
                       .bandera = rr.boolean()};
    });
  });
}
}  // namespace format::grafo
