#include "escritor.hpp"
#include "format/firma/concesion_capacidad.hpp"
#include "format/firma/cuaderno_firmado.hpp"
#include "format/firma/revocacion.hpp"
#include "lector.hpp"

namespace format::firma {
namespace {
using detail::Lector;
using detail::Writer;

void put_revocacion(Writer& w, const RevocacionFirmada& r) {
  w.fixed(r.clave);
  w.u8(r.codigo);
  w.u64(r.desde);
  detail::put_opt_u64(w, r.hasta);
  w.seq(r.firmas, [](Writer& ww, const FirmaRevocacion& f) {
    ww.fixed(f.firmante);
    ww.fixed(f.firma);
  });
}

RevocacionFirmada read_revocacion(Lector& r) {
  return RevocacionFirmada{
      .clave = r.b32(),
      .codigo = r.u8(),
      .desde = r.u64(),
      .hasta = r.option([](Lector& rr) { return rr.u64(); }),
      .firmas = r.seq(96, [](Lector& rr) { return FirmaRevocacion{.firmante = rr.b32(), .firma = rr.b64()}; })};
}
}  // namespace

std::expected<Bytes, Fallo> OverlayRevocacion::serializar() const {
  Writer w;
  w.u32(version);
  w.seq(revocaciones, put_revocacion);
  return w.take();
}

std::expected<OverlayRevocacion, Fallo> OverlayRevocacion::deserializar(std::span<const std::uint8_t> bytes) {
  auto o = detail::decodificar(bytes, "overlay_revocacion :: deserializacion fallida", [](Lector& r) {
    return OverlayRevocacion{.version = r.u32(), .revocaciones = r.seq(36, read_revocacion)};
  });
  if (o && o->version != 1) return std::unexpected(Fallo{"overlay_revocacion :: version de format desconocida"});
  return o;
}

std::expected<Bytes, Fallo> CuadernoFirmado::serializar() const {
  Writer w;
  w.fixed(referencia_a);
  w.fixed(referencia_b);
  w.fixed(firma);
  return w.take();
}

std::expected<CuadernoFirmado, Fallo> CuadernoFirmado::deserializar(std::span<const std::uint8_t> bytes) {
  return detail::decodificar(bytes, "cuaderno_firmado :: deserializacion fallida", [](Lector& r) {
    return CuadernoFirmado{.referencia_a = r.b32(), .referencia_b = r.b32(), .firma = r.b64()};
  });
}

std::expected<Bytes, Fallo> ConcesionCapacidad::serializar() const {
  Writer w;
  w.fixed(referencia_a);
  w.u32(capacidad);
  w.fixed(firmante);
  w.fixed(firma);
  return w.take();
}

std::expected<ConcesionCapacidad, Fallo> ConcesionCapacidad::deserializar(std::span<const std::uint8_t> bytes) {
  return detail::decodificar(bytes, "concesion_capacidad :: deserializacion fallida", [](Lector& r) {
    return ConcesionCapacidad{.referencia_a = r.b32(), .capacidad = r.u32(), .firmante = r.b32(), .firma = r.b64()};
  });
}
}  // namespace format::firma
