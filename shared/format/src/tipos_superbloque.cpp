#include "format/tipos/superbloque.hpp"

#include "escritor.hpp"
#include "format/cable/hash.hpp"
#include "lector.hpp"

namespace format::tipos {
namespace {
using detail::Lector;
using detail::Writer;

void put_sello(Writer& w, const SelloEpoca& s) {
  w.u64(s.numero_a);
  w.u64(s.numero_b);
  w.fixed(s.referencia_a);
  w.u64(s.numero_c);
  w.fixed(s.referencia_b);
  w.fixed(s.referencia_c);
  w.fixed(s.firma);
}

SelloEpoca read_sello(Lector& r) {
  return SelloEpoca{.numero_a = r.u64(),
                    .numero_b = r.u64(),
                    .referencia_a = r.b32(),
                    .numero_c = r.u64(),
                    .referencia_b = r.b32(),
                    .referencia_c = r.b32(),
                    .firma = r.b64()};
}
}  // namespace

Bytes SelloEpoca::mensaje() const {
  Bytes out;
  out.reserve(139);
  detail::put_ascii(out, "nuro::sello-epoca");
  out.push_back(0x01);
  out.push_back(0x00);
  detail::put_le(out, numero_a);
  detail::put_le(out, numero_b);
  detail::put_bytes(out, referencia_a);
  detail::put_le(out, numero_c);
  detail::put_bytes(out, referencia_b);
  detail::put_bytes(out, referencia_c);
  return out;
}

Bytes32 SelloEpoca::hash() const { return cable::hash(mensaje()); }

std::expected<Bytes, Fallo> SuperBloque::serializar() const {
  Writer w;
  w.fixed(marca);
  w.u32(version);
  w.u64(numero_a);
  w.u64(numero_b);
  detail::put_opt_b32(w, referencia_a);
  detail::put_opt_b32(w, referencia_b);
  w.u64(numero_c);
  w.u64(numero_d);
  w.option(sello, put_sello);
  return w.take();
}

std::expected<SuperBloque, Fallo> SuperBloque::deserializar(std::span<const std::uint8_t> bytes) {
  return detail::decodificar(bytes, "superbloque :: deserializacion fallida", [](Lector& r) {
    return SuperBloque{.marca = r.fixed<8>(),
                       .version = r.u32(),
                       .numero_a = r.u64(),
                       .numero_b = r.u64(),
                       .referencia_a = r.option([](Lector& rr) { return rr.b32(); }),
                       .referencia_b = r.option([](Lector& rr) { return rr.b32(); }),
                       .numero_c = r.u64(),
                       .numero_d = r.u64(),
                       .sello = r.option(read_sello)};
  });
}
}  // namespace format::tipos
