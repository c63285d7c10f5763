#include "format/tipos/manifiesto.hpp"

#include "escritor.hpp"
#include "lector.hpp"

namespace format::tipos {
namespace {
using detail::Lector;
using detail::Writer;

void put_entrada(Writer& w, const EntradaApp& e) {
  w.str(e.nombre);
  w.fixed(e.referencia_a);
  for (const auto n : {e.numero_a, e.numero_b, e.numero_c, e.numero_d, e.numero_e, e.numero_f}) w.u32(n);
  detail::put_opt_b32(w, e.referencia_b);
  w.u32(e.numero_g);
  detail::put_opt_b32(w, e.referencia_c);
}

EntradaApp read_entrada(Lector& r) {
  const auto opt32 = [](Lector& rr) { return rr.b32(); };
  return EntradaApp{.nombre = r.str(),
                    .referencia_a = r.b32(),
                    .numero_a = r.u32(),
                    .numero_b = r.u32(),
                    .numero_c = r.u32(),
                    .numero_d = r.u32(),
                    .numero_e = r.u32(),
                    .numero_f = r.u32(),
                    .referencia_b = r.option(opt32),
                    .numero_g = r.u32(),
                    .referencia_c = r.option(opt32)};
}
}  // namespace

std::expected<Bytes, Fallo> Manifiesto::serializar() const {
  Writer w;
  w.u32(version);
  w.seq(entradas, put_entrada);
  detail::put_opt_b32(w, referencia_a);
  detail::put_opt_b32(w, referencia_b);
  detail::put_opt_b32(w, referencia_c);
  return w.take();
}

std::expected<Manifiesto, Fallo> Manifiesto::deserializar(std::span<const std::uint8_t> bytes) {
  const auto opt32 = [](Lector& rr) { return rr.b32(); };
  // An entry takes at least 42 bytes: empty name, 32-byte reference, seven one-byte varints and two
  // option tags.
  auto m = detail::decodificar(bytes, "manifiesto :: deserializacion fallida", [&](Lector& r) {
    return Manifiesto{.version = r.u32(),
                      .entradas = r.seq(42, read_entrada),
                      .referencia_a = r.option(opt32),
                      .referencia_b = r.option(opt32),
                      .referencia_c = r.option(opt32)};
  });
  if (m && m->version != 7) return std::unexpected(Fallo{"manifiesto :: version de format desconocida"});
  return m;
}

std::expected<Bytes, Fallo> ManifiestoFirmado::serializar() const {
  Writer w;
  w.fixed(referencia_a);
  w.fixed(referencia_b);
  w.fixed(firma);
  return w.take();
}

std::expected<ManifiestoFirmado, Fallo> ManifiestoFirmado::deserializar(std::span<const std::uint8_t> bytes) {
  return detail::decodificar(bytes, "manifiesto_firmado :: deserializacion fallida", [](Lector& r) {
    return ManifiestoFirmado{.referencia_a = r.b32(), .referencia_b = r.b32(), .firma = r.b64()};
  });
}
}  // namespace format::tipos
