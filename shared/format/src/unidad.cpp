#include "escritor.hpp"
#include "format/unidad/concesion_unidad.hpp"
#include "lector.hpp"

namespace format::unidad {
Bytes mensaje_concesion_unidad(std::string_view unidad, std::uint32_t mascara, std::uint64_t desde,
                               std::optional<std::uint64_t> hasta) {
  Bytes out;
  out.reserve(45 + unidad.size());
  detail::put_ascii(out, "orbanite-unit-grant");
  out.push_back(0x01);
  detail::put_le(out, static_cast<std::uint32_t>(unidad.size()));
  detail::put_ascii(out, unidad);
  detail::put_le(out, mascara);
  detail::put_le(out, desde);
  detail::put_optional_le(out, hasta);
  return out;
}

Bytes ConcesionUnidad::mensaje() const { return mensaje_concesion_unidad(unidad, mascara, desde, hasta); }

std::expected<Bytes, Fallo> ConcesionUnidad::serializar() const {
  detail::Writer w;
  w.str(unidad);
  w.u32(mascara);
  w.u64(desde);
  detail::put_opt_u64(w, hasta);
  w.fixed(firmante);
  w.fixed(firma);
  return w.take();
}

std::expected<ConcesionUnidad, Fallo> ConcesionUnidad::deserializar(std::span<const std::uint8_t> bytes) {
  return detail::decodificar(bytes, "concesion_unidad :: deserializacion fallida", [](detail::Lector& r) {
    return ConcesionUnidad{.unidad = r.str(),
                           .mascara = r.u32(),
                           .desde = r.u64(),
                           .hasta = r.option([](detail::Lector& rr) { return rr.u64(); }),
                           .firmante = r.b32(),
                           .firma = r.b64()};
  });
}
}  // namespace format::unidad
