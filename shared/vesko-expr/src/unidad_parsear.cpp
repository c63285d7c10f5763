/*
 * Turns text such as kg*m/s^2 into a single Unidad. piezas cuts it into names with exponents,
 * resolver_con finds each name, and parsear_con multiplies the factors and adds up the dimension
 * exponents. The first piece that fails ends the parse with its error. A lone unit takes a shorter
 * path that keeps its own symbol and offset.
 */
#include <charconv>

#include "texto.hpp"
#include "vesko_expr/unidad.hpp"

namespace vesko_expr::unidad {
namespace {
using error::Desbordamiento;
using error::EscalaEnCompuesta;
using error::UnidadDesconocida;

/// A plain signed 32-bit decimal integer: an optional sign and digits only.
std::optional<std::int32_t> entero(std::string_view texto) {
  // from_chars reads a minus but no plus, so the plus is removed by hand; +-2 must then be refused
  // explicitly.
  const bool mas = !texto.empty() && texto.front() == '+';
  if (mas) texto.remove_prefix(1);
  if (texto.empty() || (mas && texto.front() == '-')) return std::nullopt;
  std::int32_t n = 0;
  const auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  // The whole text has to be consumed, so 2a fails, as does a number outside 32 bits.
  if (ec != std::errc{} || fin != texto.data() + texto.size()) return std::nullopt;
  return n;
}

bool es_separador(std::string_view c) { return c == "*" || c == "·" || c == "⋅"; }

/// Cuts the trimmed text into pieces; a piece whose exponent is no plain integer is an error.
error::Resultado<std::vector<Pieza>> piezas(std::string_view texto) {
  std::vector<Pieza> out;
  std::string buffer;
  // Stays set after the first slash, so later pieces divide as well: J/kg*K means J·kg^-1·K^-1.
  bool tras_barra = false;
  const auto cerrar = [&]() -> error::Resultado<void> {
    // Nothing between two separators is no error: m**s reads like m*s, and a leading slash simply
    // has no numerator.
    if (buffer.empty()) return {};
    Pieza p{.divide = tras_barra};
    // Cuts at the first caret; in m^2^3 the exponent text is 2^3, which entero refuses.
    const std::size_t acento = buffer.find('^');
    if (acento == std::string::npos) {
      p.nombre = std::string(detail::recortar(buffer));
    } else {
      p.nombre = std::string(detail::recortar(std::string_view(buffer).substr(0, acento)));
      const auto n = entero(detail::recortar(std::string_view(buffer).substr(acento + 1)));
      if (!n) return std::unexpected(UnidadDesconocida{buffer});
      p.exponente = *n;
    }
    out.push_back(std::move(p));
    buffer.clear();
    return {};
  };
  for (std::size_t pos = 0; pos < texto.size();) {
    const std::size_t inicio = pos;
    detail::decodificar(texto, pos);
    const std::string_view c = texto.substr(inicio, pos - inicio);
    // Spaces are dropped even inside a name, so k g is read as kg.
    if (c == " ") continue;
    if (es_separador(c) || c == "/") {
      if (auto r = cerrar(); !r) return std::unexpected(r.error());
      if (c == "/") tras_barra = true;
      continue;
    }
    buffer += c;
  }
  if (auto r = cerrar(); !r) return std::unexpected(r.error());
  return out;
}

std::optional<Unidad> resolver_con(std::string_view nombre, const Catalogo& catalogo) {
  // Built-in names come first, so a catalogue cannot redefine m.
  if (auto u = buscar(nombre)) return u;
  if (const Unidad* u = catalogo.propia(nombre)) return *u;
  return std::nullopt;
}
}  // namespace

error::Resultado<Unidad> parsear(std::string_view texto) {
  static const Catalogo kVacio;
  return parsear_con(texto, kVacio);
}

error::Resultado<Unidad> parsear_con(std::string_view texto, const Catalogo& catalogo) {
  const std::string_view recortado = detail::recortar(texto);
  if (recortado.empty()) return Unidad{};
  auto lista = piezas(recortado);
  if (!lista) return std::unexpected(lista.error());
  // Reached by text made of separators only, such as a single *.
  if (lista->empty()) return std::unexpected(UnidadDesconocida{std::string(recortado)});
  // A scale with an offset like °C is accepted here and nowhere else, because inside a product its
  // offset has no meaning.
  if (lista->size() == 1 && lista->front().exponente == 1 && !lista->front().divide) {
    auto u = resolver_con(lista->front().nombre, catalogo);
    if (!u) return std::unexpected(UnidadDesconocida{lista->front().nombre});
    return *u;
  }
  Factor factor = Factor::exacto(Decimal::from_i64(1));
  Dimension dim;
  for (const Pieza& p : *lista) {
    const auto u = resolver_con(p.nombre, catalogo);
    if (!u) return std::unexpected(UnidadDesconocida{p.nombre});
    if (!u->desplazamiento.is_zero()) return std::unexpected(EscalaEnCompuesta{u->simbolo});
    // Widened before the sign changes, since the smallest 32-bit exponent has no positive
    // counterpart in 32 bits.
    const std::int64_t n = p.divide ? -static_cast<std::int64_t>(p.exponente) : p.exponente;
    const auto exps = dimension::multiplicar(u->dimension.exponentes, n);
    if (!exps) return std::unexpected(Desbordamiento{});
    const auto suma = dimension::sumar(dim.exponentes, *exps);
    if (!suma) return std::unexpected(Desbordamiento{});
    dim.exponentes = *suma;
    if (!dim.moneda && n != 0) dim.moneda = u->dimension.moneda;
    // For km/h the factor goes from 1 to 1000 and then to 1000/3600, still exact.
    factor = Factor::mul(factor, u->factor.pow(n));
  }
  return Unidad{.simbolo = std::string(recortado), .factor = factor, .dimension = dim};
}

// Points into unidades, so the result holds only while that list is unchanged; null when the
// symbol is not there.
const Unidad* Catalogo::propia(std::string_view simbolo) const {
  for (const Unidad& u : unidades) {
    if (u.simbolo == simbolo) return &u;
  }
  return nullptr;
}

std::optional<Unidad> Catalogo::resolver(std::string_view nombre) const {
  return resolver_con(nombre, *this);
}
}  // namespace vesko_expr::unidad
