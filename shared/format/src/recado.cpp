#include "format/recado/recado.hpp"

#include "escritor.hpp"
#include "format/cable/hash.hpp"
#include "lector.hpp"

namespace format::recado {
namespace {
using detail::DecodeError;
using detail::Lector;
using detail::Writer;

void put_cuerpo(Writer& w, const CuerpoRecado& c) {
  w.u8(c.version);
  w.fixed(c.referencia_a);
  w.variant(static_cast<std::uint32_t>(c.destino.index()));
  if (const auto* clave = std::get_if<destino::Clave>(&c.destino)) w.fixed(clave->clave);
  if (const auto* texto = std::get_if<destino::Texto>(&c.destino)) w.str(texto->texto);
  w.str(c.nombre);
  w.bytes(c.datos);
  w.u32(c.numero);
  detail::put_opt_b32(w, c.referencia_b);
  detail::put_opt_b32(w, c.referencia_c);
}

Destino read_destino(Lector& r) {
  switch (r.variant()) {
    case 0: return destino::Clave{.clave = r.b32()};
    case 1: return destino::Texto{.texto = r.str()};
    case 2: return destino::Ninguno{};
    default: r.fail(DecodeError::BadEnum); return destino::Ninguno{};
  }
}

bool nombre_con_punto(std::string_view nombre) {
  const std::size_t dot = nombre.find('.');
  return dot != std::string_view::npos && dot != 0 && dot != nombre.size() - 1;
}
}  // namespace

std::expected<Bytes32, ErrorRecado> CuerpoRecado::id() const {
  Writer w;
  put_cuerpo(w, *this);
  return cable::hash(w.data());
}

std::expected<void, ErrorRecado> CuerpoRecado::validar() const {
  if (version != 1) return std::unexpected(error::VersionDesconocida{.version = version});
  if (numero == 0) return std::unexpected(error::NumeroCero{});
  if (!nombre_con_punto(nombre)) return std::unexpected(error::NombreInvalido{});
  return {};
}

std::expected<Bytes, ErrorRecado> Recado::serializar() const {
  Writer w;
  put_cuerpo(w, cuerpo);
  w.fixed(firma);
  return w.take();
}

std::expected<Recado, ErrorRecado> Recado::deserializar(std::span<const std::uint8_t> bytes) {
  Lector r(bytes);
  const auto opt32 = [](Lector& rr) { return rr.b32(); };
  Recado out{.cuerpo = CuerpoRecado{.version = r.u8(),
                                    .referencia_a = r.b32(),
                                    .destino = read_destino(r),
                                    .nombre = r.str(),
                                    .datos = r.bytes(),
                                    .numero = r.u32(),
                                    .referencia_b = r.option(opt32),
                                    .referencia_c = r.option(opt32)},
             .firma = r.b64()};
  if (!r.ok()) return std::unexpected(error::Codificacion{});
  if (const auto valid = out.cuerpo.validar(); !valid) return std::unexpected(valid.error());
  return out;
}
}  // namespace format::recado
