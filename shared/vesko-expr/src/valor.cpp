/*
 * Implements quantities: a magnitude held in base units, a dimension, and optionally the unit to
 * show it in. con_unidad converts a reading to base units, the arithmetic works on those, and
 * en_presentacion converts back for display. When an exact reading would become inexact in base
 * units, lectura keeps the number as it was given. lectura is set only together with unidad, and
 * presentar_en relies on that when it dereferences unidad.
 */
#include "vesko_expr/valor.hpp"

namespace vesko_expr::valor {
namespace {
using error::Desbordamiento;
using error::MonedasDistintas;

bool es_plano(const Valor& v) { return v.dimension.es_adimensional(); }

std::optional<Unidad> sin_base(Unidad u) {
  // An absent unit means that the base number is shown as it is, so a value in metres stores none.
  if (u.es_base()) return std::nullopt;
  return u;
}

/// The exact number x read in `de`, read in `a`: (x + de's offset) · de.num · a.den, divided once by
/// de.den · a.num, less a's offset; nothing unless every step is exact. Dividing last keeps exact
/// what only a detour through base units would make a double (-459.67 °F is exactly 0 K).
std::optional<magnitud::Decimal> releer(const magnitud::Decimal& x, const Unidad& de, const Unidad& a) {
  const auto* fd = std::get_if<unidad::FactorExacto>(&de.factor.v);
  const auto* fa = std::get_if<unidad::FactorExacto>(&a.factor.v);
  if (fd == nullptr || fa == nullptr) return std::nullopt;
  const auto exacta = [](const magnitud::Decimal& d) { return Magnitud::exacta(d); };
  // For 32 °F read in °C: 32 + 459.67 = 491.67, times 5 is 2458.35, divided by 9 is 273.15, less
  // 273.15 is 0. An error in one step passes through the rest untouched.
  auto r = Magnitud::exacta(x).suma(exacta(de.desplazamiento));
  if (r) r = r->mult(exacta(fd->num));
  if (r) r = r->mult(exacta(fa->den));
  const auto divisor = exacta(fd->den).mult(exacta(fa->num));
  if (r && divisor) r = r->div(*divisor);
  if (r) r = r->resta(exacta(a.desplazamiento));
  if (!r || !divisor || !r->es_exacta()) return std::nullopt;
  return *r->decimal();
}
}  // namespace

error::Resultado<Valor> Valor::con_unidad(const Magnitud& n, Unidad u) {
  const auto base = u.a_base(n);
  if (!base) return std::unexpected(base.error());
  // Copies the dimension before u is moved away on the next statement.
  Valor v{.magnitud = *base, .dimension = u.dimension};
  v.unidad = sin_base(std::move(u));
  // 1 °F is 460.67 · 5 / 9 K, which has no finite decimal, so the exact 1 is kept beside the
  // approximate base value. If the base value is exact, it can be converted back and no reading is
  // needed.
  if (v.unidad && !base->es_exacta() && n.es_exacta()) v.lectura = *n.decimal();
  return v;
}

error::Resultado<Valor> Valor::presentar_en(Unidad u) const {
  if (dimension != u.dimension) return std::unexpected(error::ConversionImposible{dimension, u.dimension});
  if (lectura) {
    if (const auto r = releer(*lectura, *unidad, u)) {
      if (auto v = con_unidad(Magnitud::exacta(*r), std::move(u))) return v;
    }
  }
  // Only the label changes: 1500 m presented in km keeps the magnitude 1500, and the division by
  // 1000 happens on display.
  Valor v{.magnitud = magnitud, .dimension = dimension};
  v.unidad = sin_base(std::move(u));
  return v;
}

error::Resultado<Magnitud> Valor::en_presentacion() const {
  // The reading goes first because converting the rounded base number back could show something
  // other than what was entered.
  if (lectura) return Magnitud::exacta(*lectura);
  if (!unidad) return magnitud;
  return unidad->desde_base(magnitud);
}

error::Resultado<Magnitud> Valor::exigir_adimensional(std::string_view contexto, std::size_t posicion) const {
  if (dimension.es_adimensional()) return magnitud;
  return std::unexpected(error::ArgumentoConDimension{std::string(contexto), posicion, dimension});
}

error::Resultado<void> exigir_misma_dimension(const Valor& a, const Valor& b, std::string_view operacion) {
  const Dimension& da = a.dimension;
  const Dimension& db = b.dimension;
  if (da == db) return {};
  // Two plain amounts, such as USD and EUR, get an error that names both currencies. Amounts
  // combined with other units, such as USD/kg, go to the general error, which shows the whole
  // dimensions.
  if (da.moneda && db.moneda && da.moneda != db.moneda && da.exponentes_nulos() && db.exponentes_nulos()) {
    return std::unexpected(MonedasDistintas{da.moneda->codigo(), db.moneda->codigo()});
  }
  if (da.moneda && !db.moneda && !db.exponentes_nulos()) {
    return std::unexpected(error::MonedaYDimension{db, da.moneda->codigo()});
  }
  return std::unexpected(error::DimensionesDistintas{da, db, operacion});
}

error::Resultado<Valor> Valor::suma(const Valor& b) const {
  if (auto r = exigir_misma_dimension(*this, b, "sumar"); !r) return std::unexpected(r.error());
  const auto m = magnitud.suma(b.magnitud);
  if (!m) return std::unexpected(m.error());
  // The result is shown in the unit of the left operand: 1 km + 1 m is 1.001 km. lectura is left
  // out, since it belonged to the old number.
  return Valor{.unidad = unidad, .magnitud = *m, .dimension = dimension};
}

error::Resultado<Valor> Valor::resta(const Valor& b) const {
  if (auto r = exigir_misma_dimension(*this, b, "restar"); !r) return std::unexpected(r.error());
  const auto m = magnitud.resta(b.magnitud);
  if (!m) return std::unexpected(m.error());
  return Valor{.unidad = unidad, .magnitud = *m, .dimension = dimension};
}

error::Resultado<Valor> Valor::mult(const Valor& b) const {
  // Refuses even two amounts in the same currency: a dimension records which currency it has but
  // no power of it, so a squared currency could not be expressed.
  if (dimension.moneda && b.dimension.moneda) {
    return std::unexpected(MonedasDistintas{dimension.moneda->codigo(), b.dimension.moneda->codigo()});
  }
  const auto exps = dimension::sumar(dimension.exponentes, b.dimension.exponentes);
  if (!exps) return std::unexpected(Desbordamiento{});
  const auto m = magnitud.mult(b.magnitud);
  if (!m) return std::unexpected(m.error());
  Valor r{.magnitud = *m};
  r.dimension.exponentes = *exps;
  r.dimension.moneda = dimension.moneda ? dimension.moneda : b.dimension.moneda;
  // A plain number leaves the other side's unit in place, so 2 * 3 km is shown as 6 km. With units
  // on both sides there is none to keep, and the result is shown with base symbols.
  if (es_plano(b)) {
    r.unidad = unidad;
  } else if (es_plano(*this)) {
    r.unidad = b.unidad;
  }
  return r;
}

error::Resultado<Valor> Valor::div(const Valor& b) const {
  if (dimension.moneda && b.dimension.moneda && dimension.moneda != b.dimension.moneda) {
    return std::unexpected(MonedasDistintas{dimension.moneda->codigo(), b.dimension.moneda->codigo()});
  }
  const auto exps = dimension::restar(dimension.exponentes, b.dimension.exponentes);
  if (!exps) return std::unexpected(Desbordamiento{});
  const auto m = magnitud.div(b.magnitud);
  if (!m) return std::unexpected(m.error());
  Valor r{.magnitud = *m};
  r.dimension.exponentes = *exps;
  // Equal currencies cancel, so 10 USD / 2 USD is the plain number 5, while USD divided by
  // kilograms keeps its currency.
  if (dimension.moneda && dimension.moneda != b.dimension.moneda) r.dimension.moneda = dimension.moneda;
  if (es_plano(b)) r.unidad = unidad;
  return r;
}

error::Resultado<Valor> Valor::pot(const Valor& e) const {
  if (!e.dimension.es_adimensional()) return std::unexpected(error::ExponenteConDimension{e.dimension});
  if (dimension.es_adimensional()) {
    const auto m = magnitud.pow(e.magnitud);
    if (!m) return std::unexpected(m.error());
    return numero(*m);
  }
  // With a dimension the exponent multiplies the dimension's integer exponents, so it has to be an
  // exact integer: (3 m)^2 is 9 with metre exponent 2.
  const auto n = e.magnitud.entero_exacto();
  if (!n) return std::unexpected(error::PotenciaNoEntera{dimension});
  const auto exps = dimension::multiplicar(dimension.exponentes, *n);
  if (!exps) return std::unexpected(Desbordamiento{});
  const auto m = magnitud.pow_entero(*n);
  if (!m) return std::unexpected(m.error());
  Valor r{.magnitud = *m};
  r.dimension.exponentes = *exps;
  // A zeroth power leaves no dimension, so the currency has to go along with the exponents.
  if (*n != 0) r.dimension.moneda = dimension.moneda;
  return r;
}

Valor Valor::neg() const {
  // On a scale with an offset the sign belongs to the number as read: -40 °C is forty degrees
  // below the scale's zero, not the negated absolute temperature.
  if (unidad && !unidad->desplazamiento.is_zero()) {
    // 40 °C is 313.15 K in base units; it is read back as 40, negated and converted again to
    // 233.15 K. If either conversion fails, the plain negation below is used.
    if (const auto leido = en_presentacion()) {
      if (auto v = con_unidad(leido->neg(), *unidad)) return *v;
    }
  }
  Valor r{.unidad = unidad, .magnitud = magnitud.neg(), .dimension = dimension};
  // The reading must change sign together with the magnitude, or the display would still show the
  // old number.
  if (lectura) r.lectura = lectura->neg();
  return r;
}

error::Resultado<std::strong_ordering> Valor::comparar(const Valor& b) const {
  if (auto r = exigir_misma_dimension(*this, b, "comparar"); !r) return std::unexpected(r.error());
  const auto o = magnitud.comparar(b.magnitud);
  if (!o) return std::unexpected(Desbordamiento{});
  return *o;
}

// Judges the number as shown, not the base one: 1 °F counts as exact through its reading although
// its base value is rounded.
bool Valor::se_muestra_exacto() const {
  const auto m = en_presentacion();
  return m && m->es_exacta();
}

std::string Valor::rotulo() const {
  if (se_muestra_exacto()) return to_string(*this);
  return "≈" + to_string(*this);
}

// Compares the representation too, so 1000 m and 1 km are unequal; comparar is the one that looks
// at the quantity alone.
bool operator==(const Valor& a, const Valor& b) {
  return a.magnitud == b.magnitud && a.dimension == b.dimension && a.unidad == b.unidad &&
         a.lectura == b.lectura;
}

std::string to_string(const Valor& v) {
  // A display conversion can fail only by exact overflow; the base number is then written with
  // the base symbols, and the label marks it as not exact.
  const auto shown = v.en_presentacion();
  std::string out = magnitud::to_string(shown ? *shown : v.magnitud);
  // The unit's symbol may only follow a converted number: after a failed conversion, 1000 in base
  // metres must not be labelled km.
  if (shown && v.unidad && !v.unidad->simbolo.empty()) {
    out += ' ';
    out += v.unidad->simbolo;
  } else if (!v.dimension.es_adimensional()) {
    out += ' ';
    out += dimension::to_string(dimension::SimbolosDimension{v.dimension});
  }
  return out;
}
}  // namespace vesko_expr::valor
