/*
 * Builds the bytes to sign for an agent grant, evaluates the grant at a given time, and converts
 * it to and from its wire form. The signed message and the wire form are separate layouts. Only
 * the wire form carries `firmante` and `firma`.
 */
#include "escritor.hpp"
#include "format/agente/concesion_agente.hpp"
#include "lector.hpp"

namespace format::agente {
namespace {
void put_texto(Bytes& out, std::string_view text) {
  detail::put_le(out, static_cast<std::uint32_t>(text.size()));
  detail::put_ascii(out, text);
}
}  // namespace

Bytes mensaje_concesion_agente(std::string_view patron, std::uint32_t mascara, std::string_view agente,
                               std::uint64_t desde, std::optional<std::uint64_t> hasta) {
  Bytes out;
  // 50 is the fixed part when `hasta` is present: tag 20, version byte 1, two lengths and the mask
  // 12, `desde` 8, `hasta` with its marker 9.
  out.reserve(50 + patron.size() + agente.size());
  detail::put_ascii(out, "orbanite-agent-grant");
  out.push_back(0x01);
  put_texto(out, patron);
  detail::put_le(out, mascara);
  put_texto(out, agente);
  detail::put_le(out, desde);
  detail::put_optional_le(out, hasta);
  return out;
}

std::uint32_t ConcesionAgente::concede(std::string_view nombre, std::uint64_t t) const {
  if (t < desde) return 0;
  // The end is exclusive: with `hasta` 200, time 199 is inside and 200 is not.
  if (hasta && t >= *hasta) return 0;
  // Only a lone "*" is a wildcard here; "a.*" matches just that literal name.
  if (patron == "*" || patron == nombre) return mascara & kPermisos;
  return 0;
}

Bytes ConcesionAgente::mensaje() const { return mensaje_concesion_agente(patron, mascara, agente, desde, hasta); }

std::expected<Bytes, Fallo> ConcesionAgente::serializar() const {
  detail::Writer w;
  w.str(patron);
  w.u32(mascara);
  w.str(agente);
  w.u64(desde);
  detail::put_opt_u64(w, hasta);
  w.fixed(firmante);
  w.fixed(firma);
  return w.take();
}

std::expected<ConcesionAgente, Fallo> ConcesionAgente::deserializar(std::span<const std::uint8_t> bytes) {
  return detail::decodificar(bytes, "concesion_agente :: deserializacion fallida", [](detail::Lector& r) {
    return ConcesionAgente{.patron = r.str(),
                           .mascara = r.u32(),
                           .agente = r.str(),
                           .desde = r.u64(),
                           .hasta = r.option([](detail::Lector& rr) { return rr.u64(); }),
                           .firmante = r.b32(),
                           .firma = r.b64()};
  });
}
}  // namespace format::agente
