#include "format/grafo/conflicto.hpp"

#include "escritor.hpp"
#include "grafo_modo.hpp"
#include "lector.hpp"

namespace format::grafo {
namespace {
using detail::Lector;
using detail::Writer;
using Terminos = std::vector<std::optional<TerminoConflicto>>;

void put_terminos(Writer& w, const Terminos& terminos) {
  w.seq(terminos, [](Writer& ww, const std::optional<TerminoConflicto>& t) {
    ww.option(t, [](Writer& www, const TerminoConflicto& v) {
      detail::put_modo(www, v.modo);
      www.fixed(v.objeto);
    });
  });
}

Terminos read_terminos(Lector& r) {
  return r.seq(1, [](Lector& rr) {
    return rr.option([](Lector& rrr) { return TerminoConflicto{.modo = detail::read_modo(rrr), .objeto = rrr.b32()}; });
  });
}

bool invariante_impar(const ValorConflictuado& v) { return v.primeros.size() == v.segundos.size() + 1; }
}  // namespace

ValorConflictuado ValorConflictuado::de_tres(std::optional<TerminoConflicto> t0, std::optional<TerminoConflicto> t1,
                                             std::optional<TerminoConflicto> t2) {
  return ValorConflictuado{.version = 1, .primeros = {std::move(t1), std::move(t2)}, .segundos = {std::move(t0)}};
}

std::expected<Bytes, Fallo> ValorConflictuado::serializar() const {
  Writer w;
  w.u32(version);
  put_terminos(w, primeros);
  put_terminos(w, segundos);
  return w.take();
}

std::expected<ValorConflictuado, Fallo> ValorConflictuado::deserializar(std::span<const std::uint8_t> bytes) {
  auto v = detail::decodificar(bytes, "conflicto :: deserializacion fallida", [](Lector& r) {
    ValorConflictuado out;
    out.version = r.u32();
    out.primeros = read_terminos(r);
    out.segundos = read_terminos(r);
    return out;
  });
  if (!v) return v;
  if (v->version != 1) return std::unexpected(Fallo{"conflicto :: version de format desconocida"});
  if (!invariante_impar(*v)) return std::unexpected(Fallo{"conflicto :: invariante impar violado"});
  return v;
}

std::expected<tipos::Objeto, Fallo> objeto_conflicto(const ValorConflictuado& valor) {
  if (!invariante_impar(valor)) return std::unexpected(Fallo{"conflicto :: invariante impar violado"});
  tipos::Objeto objeto;
  for (const auto* lista : {&valor.primeros, &valor.segundos}) {
    for (const auto& t : *lista) {
      if (t) objeto.enlaces.push_back(t->objeto);
    }
  }
  auto datos = valor.serializar();
  if (!datos) return std::unexpected(Fallo{"conflicto :: serializacion fallida"});
  objeto.datos = std::move(*datos);
  return objeto;
}
}  // namespace format::grafo
