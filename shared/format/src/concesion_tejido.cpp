/*
 * Encodes, identifies, validates and evaluates fabric grants. The body is written by one shared
 * helper, so the identifier hashes exactly the bytes that precede the signature on the wire.
 * Decoding validates the body before handing the grant out, whereas serializar writes it
 * unchecked.
 */
#include "format/concesion_tejido/concesion_tejido.hpp"

#include "escritor.hpp"
#include "format/cable/hash.hpp"
#include "format/concesion_tejido/patron.hpp"
#include "lector.hpp"

namespace format::concesion_tejido {
namespace {
// Changing the order or width of a field here changes every identifier as well as the wire form,
// and deserializar must follow.
void put_cuerpo(detail::Writer& w, const CuerpoConcesion& c) {
  w.u8(c.version);
  w.fixed(c.beneficiario);
  w.str(c.patron);
  w.u64(c.desde);
  w.u64(c.hasta);
  w.fixed(c.firmante);
}
}  // namespace

std::expected<Bytes32, ErrorConcesion> CuerpoConcesion::id() const {
  detail::Writer w;
  put_cuerpo(w, *this);
  return cable::hash(w.data());
}

std::expected<void, ErrorConcesion> CuerpoConcesion::validar() const {
  if (version != 1) return std::unexpected(error::VersionDesconocida{.version = version});
  // The end is exclusive, so equal bounds would admit no time at all.
  if (desde >= hasta) return std::unexpected(error::VentanaVacia{});
  if (!patron_bien_formado(patron)) return std::unexpected(error::PatronInvalido{});
  return {};
}

bool CuerpoConcesion::permite(const Bytes32& clave, std::string_view nombre, std::uint64_t t) const {
  return clave == beneficiario && desde <= t && t < hasta && patron_cubre(patron, nombre);
}

std::expected<Bytes, ErrorConcesion> ConcesionTejido::serializar() const {
  detail::Writer w;
  put_cuerpo(w, cuerpo);
  w.fixed(firma);
  return w.take();
}

std::expected<ConcesionTejido, ErrorConcesion> ConcesionTejido::deserializar(std::span<const std::uint8_t> bytes) {
  detail::Lector r(bytes);
  // Braced initialisers run left to right, which makes these reads follow the wire order.
  ConcesionTejido g{.cuerpo = CuerpoConcesion{.version = r.u8(),
                                              .beneficiario = r.b32(),
                                              .patron = r.str(),
                                              .desde = r.u64(),
                                              .hasta = r.u64(),
                                              .firmante = r.b32()},
                    .firma = r.b64()};
  // Must precede validar, or a truncated input could be reported as a version or window error.
  if (!r.ok()) return std::unexpected(error::Codificacion{});
  if (const auto valid = g.cuerpo.validar(); !valid) return std::unexpected(valid.error());
  return g;
}
}  // namespace format::concesion_tejido
