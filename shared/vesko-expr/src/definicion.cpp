/*
 * Turns a symbol and a value into a unit of the caller's catalogue. A definition given as text is
 * first evaluated with the catalogue's own units; then the symbol and the value are checked, and
 * last the name is compared with those already taken. The catalogue is written only after all of
 * that has succeeded, so a failed definition leaves it as it was.
 */
#include <algorithm>
#include <cmath>

#include "platform/unicode/properties.hpp"
#include "texto.hpp"
#include "vesko_expr/escalar.hpp"
#include "vesko_expr/eval.hpp"
#include "vesko_expr/parse.hpp"
#include "vesko_expr/unidad.hpp"
#include "vesko_expr/valor.hpp"

namespace vesko_expr::unidad {
namespace {
using error::DefinicionInvalida;

bool lleva_separador(std::string_view simbolo) {
  constexpr std::string_view kSeparadores[] = {"/", "*", "·", "⋅", "^", "%", "(", ")", "=", ","};
  for (std::size_t pos = 0; pos < simbolo.size();) {
    const std::size_t inicio = pos;
    const char32_t c = detail::decodificar(simbolo, pos);
    if (platform::unicode::is_white_space(c)) return true;
    const std::string_view ch = simbolo.substr(inicio, pos - inicio);
    if (std::find(std::begin(kSeparadores), std::end(kSeparadores), ch) != std::end(kSeparadores)) return true;
  }
  return false;
}
}  // namespace

error::Resultado<Unidad> Unidad::derivada(std::string_view simbolo, const valor::Valor& valor) {
  const std::string s(detail::recortar(simbolo));
  const auto invalida = [&](std::string_view regla) { return std::unexpected(DefinicionInvalida{s, regla}); };
  if (s.empty()) return invalida("el símbolo está vacío");
  if (lleva_separador(s)) return invalida("el símbolo lleva un separador que la lengua ya usa");
  if (s.front() >= '0' && s.front() <= '9') return invalida("el símbolo empieza con un dígito");
  // The new unit carries only a factor, so the offset of such a scale would be lost.
  if (valor.unidad && !valor.unidad->desplazamiento.is_zero()) {
    return invalida("una unidad no puede definirse con una escala de temperatura");
  }
  Unidad u{.simbolo = s, .dimension = valor.dimension};
  if (const Decimal* d = valor.magnitud.decimal()) {
    if (d->is_zero() || d->is_negative()) return invalida("una unidad tiene que valer más que cero");
    // The magnitude is already in base units, so it is the factor itself: a base number of 5000
    // gives 5000 / 1.
    u.factor = Factor::exacto(*d);
  } else {
    const double x = valor.magnitud.a_f64();
    if (!std::isfinite(x) || !(x > 0.0)) return invalida("una unidad tiene que valer un número finito mayor que cero");
    u.factor = Factor::aproximado(x);
  }
  return u;
}

error::Resultado<void> Catalogo::definir(std::string_view simbolo, const valor::Valor& valor) {
  auto u = Unidad::derivada(simbolo, valor);
  if (!u) return std::unexpected(u.error());
  if (buscar(u->simbolo) || escalar::existe(u->simbolo)) return std::unexpected(error::NombreOcupado{u->simbolo});
  // A redefinition keeps its place in the list. Units defined earlier from the old one hold their
  // own factor and do not change.
  for (Unidad& existente : unidades) {
    if (existente.simbolo == u->simbolo) {
      existente = std::move(*u);
      return {};
    }
  }
  unidades.push_back(std::move(*u));
  return {};
}

error::Resultado<void> Catalogo::definir_texto(std::string_view simbolo, std::string_view expresion) {
  // Evaluated before anything is replaced, so a unit can be redefined through its old self: with
  // caja worth 12, "2 caja" makes it worth 24.
  const auto v = eval::calcular_con(expresion, eval::SinVariables{}, *this);
  if (!v) return std::unexpected(v.error());
  return definir(simbolo, *v);
}
}  // namespace vesko_expr::unidad
