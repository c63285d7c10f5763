#include "format/grafo/arbol.hpp"

#include <algorithm>

#include "escritor.hpp"
#include "grafo_modo.hpp"
#include "lector.hpp"

namespace format::grafo {
std::expected<Bytes, Fallo> Arbol::serializar() const {
  detail::Writer w;
  w.u32(version);
  w.seq(entradas, [](detail::Writer& ww, const EntradaArbol& e) {
    ww.str(e.nombre);
    detail::put_modo(ww, e.modo);
    ww.fixed(e.objeto);
  });
  return w.take();
}

std::expected<Arbol, Fallo> Arbol::deserializar(std::span<const std::uint8_t> bytes) {
  auto a = detail::decodificar(bytes, "arbol :: deserializacion fallida", [](detail::Lector& r) {
    return Arbol{.version = r.u32(), .entradas = r.seq(34, [](detail::Lector& rr) {
                   return EntradaArbol{.nombre = rr.str(), .modo = detail::read_modo(rr), .objeto = rr.b32()};
                 })};
  });
  if (a && a->version != 1) return std::unexpected(Fallo{"arbol :: version de format desconocida"});
  return a;
}

std::expected<tipos::Objeto, Fallo> objeto_arbol(std::vector<EntradaArbol> entradas) {
  std::stable_sort(entradas.begin(), entradas.end(),
                   [](const EntradaArbol& a, const EntradaArbol& b) { return a.nombre < b.nombre; });
  tipos::Objeto objeto;
  objeto.enlaces.reserve(entradas.size());
  for (const auto& e : entradas) objeto.enlaces.push_back(e.objeto);
  auto datos = Arbol{.version = 1, .entradas = std::move(entradas)}.serializar();
  if (!datos) return std::unexpected(Fallo{"arbol :: serializacion fallida"});
  objeto.datos = std::move(*datos);
  return objeto;
}
}  // namespace format::grafo
