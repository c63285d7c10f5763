/*
 * Does the arithmetic of unit factors and converts readings to and from base units. A Factor is
 * either an exact quotient of decimals or a double, and operations stay exact while their parts
 * fit. a_base adds the offset and then scales; desde_base undoes this in the opposite order, so
 * the two must change together.
 */
#include "vesko_expr/unidad.hpp"

#include <array>
#include <limits>

namespace vesko_expr::unidad {
namespace {
// A part without a double value turns the quotient into NaN instead of a plausible wrong number.
double cociente(const FactorExacto& f) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return f.num.to_f64().value_or(nan) / f.den.to_f64().value_or(nan);
}
}  // namespace

double Factor::a_f64() const {
  if (const auto* e = std::get_if<FactorExacto>(&v)) return cociente(*e);
  return std::get<FactorAproximado>(v).valor;
}

Factor Factor::mul(const Factor& a, const Factor& b) {
  const auto* ea = std::get_if<FactorExacto>(&a.v);
  const auto* eb = std::get_if<FactorExacto>(&b.v);
  if (ea == nullptr || eb == nullptr) return aproximado(a.a_f64() * b.a_f64());
  // A rounded part would make a tiny factor (fm^3) an exact zero: only exact parts stay exact.
  const auto num = ea->num.exact_mul(eb->num);
  const auto den = ea->den.exact_mul(eb->den);
  if (num && den) return exacto(*num, *den);
  return aproximado(cociente(*eb) * cociente(*ea));
}

Factor Factor::inverso() const {
  // Swapping the two parts inverts without dividing, so 5/9 becomes exactly 9/5.
  if (const auto* e = std::get_if<FactorExacto>(&v)) return exacto(e->den, e->num);
  return aproximado(1.0 / std::get<FactorAproximado>(v).valor);
}

Factor Factor::pow(std::int64_t n) const {
  Factor base = n < 0 ? inverso() : *this;
  // Negating n directly would overflow for the smallest int64; adding 1 first avoids that. For n =
  // -3 this gives 2 + 1 = 3.
  auto e = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  Factor r = exacto(Decimal::from_i64(1));
  while (e != 0) {
    // Square and multiply: for the exponent 5, binary 101, r takes base and then base^4.
    if ((e & 1U) != 0) r = mul(r, base);
    e >>= 1;
    if (e != 0) base = mul(base, base);
  }
  return r;
}

// Compares the stored form, not the value: 1/2 and 2/4 differ, and an exact factor never equals an
// approximate one.
bool operator==(const Factor& a, const Factor& b) {
  const auto* ea = std::get_if<FactorExacto>(&a.v);
  const auto* eb = std::get_if<FactorExacto>(&b.v);
  if ((ea == nullptr) != (eb == nullptr)) return false;
  if (ea != nullptr) return ea->num == eb->num && ea->den == eb->den;
  return std::get<FactorAproximado>(a.v).valor == std::get<FactorAproximado>(b.v).valor;
}

error::Resultado<Magnitud> Unidad::a_base(const Magnitud& x) const {
  Magnitud m = x;
  if (!desplazamiento.is_zero()) {
    auto s = m.suma(Magnitud::exacta(desplazamiento));
    if (!s) return s;
    m = *s;
  }
  if (const auto* f = std::get_if<FactorAproximado>(&factor.v)) return m.mult(Magnitud::aproximada(f->valor));
  const auto& f = std::get<FactorExacto>(factor.v);
  // Multiplies before dividing, so that only the last step can round.
  const auto p = m.mult(Magnitud::exacta(f.num));
  if (!p) return p;
  return p->div(Magnitud::exacta(f.den));
}

error::Resultado<Magnitud> Unidad::desde_base(const Magnitud& b) const {
  error::Resultado<Magnitud> m = b;
  if (const auto* f = std::get_if<FactorAproximado>(&factor.v)) {
    m = b.mult(Magnitud::aproximada(1.0 / f->valor));
  } else {
    const auto& e = std::get<FactorExacto>(factor.v);
    // The inverse quotient: 273.15 K in °F is 273.15 · 9 / 5 = 491.67, less 459.67, which leaves
    // 32.
    const auto p = b.mult(Magnitud::exacta(e.den));
    if (!p) return p;
    m = p->div(Magnitud::exacta(e.num));
  }
  if (!m || desplazamiento.is_zero()) return m;
  return m->resta(Magnitud::exacta(desplazamiento));
}

bool Unidad::es_base() const {
  static constexpr std::array<std::string_view, 9> kBase = {"", "m", "s", "A", "K", "kg", "cd", "mol", "bit"};
  const auto* e = std::get_if<FactorExacto>(&factor.v);
  // A factor of 1 is not enough, since N has it too; the symbol must also be in the list.
  // Comparing num with den accepts any quotient equal to 1.
  if (e == nullptr || e->num != e->den || !desplazamiento.is_zero()) return false;
  for (const auto s : kBase) {
    if (simbolo == s) return true;
  }
  return false;
}

bool operator==(const Unidad& a, const Unidad& b) {
  return a.simbolo == b.simbolo && a.factor == b.factor && a.desplazamiento == b.desplazamiento &&
         a.dimension == b.dimension;
}
}  // namespace vesko_expr::unidad
