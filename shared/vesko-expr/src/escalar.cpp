/*
 * Resolves function names in their Spanish and English spellings and applies the functions to
 * evaluated arguments. canonico reduces a spelling to one canonical name, and aplicar dispatches
 * on canonical names alone, so the lookup has to come first. Transcendental functions share a
 * table and one path that checks argument count, dimension and domain before computing in double.
 * The remaining functions have their own branches, several of which keep exact decimals exact and
 * preserve the unit. Failures travel back as error values, and the first one ends the call.
 */
#include "vesko_expr/escalar.hpp"

#include <cmath>
#include <functional>

#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"
#include "texto.hpp"

namespace vesko_expr::escalar {
namespace {
using error::Aridad;
using error::Resultado;
using magnitud::Decimal;
using magnitud::Magnitud;

// canonico is the spelling that aplicar compares against. A new row also needs an entry in
// kTrascendentes or a branch in aplicar; otherwise existe accepts the name and aplicar answers
// FuncionDesconocida.
struct Funcion {
  std::string_view canonico;
  std::string_view alias;  // separated by '|'
};
constexpr Funcion kFunciones[] = {
    {"sin", "sen|seno"},
    {"cos", "coseno"},
    {"tan", "tg|tangente"},
    {"asin", "asen|arcsin|arcsen"},
    {"acos", "arccos"},
    {"atan", "atg|arctan"},
    {"atan2", ""},
    {"sinh", "senh"},
    {"cosh", ""},
    {"tanh", ""},
    {"exp", ""},
    {"ln", ""},
    {"log", ""},
    {"log10", ""},
    {"log2", ""},
    {"sqrt", "raiz|raíz"},
    {"cbrt", "raiz3|raíz3"},
    {"abs", "absoluto"},
    {"signo", "sign|sgn"},
    {"piso", "floor"},
    {"techo", "ceil"},
    {"redondear", "round"},
    {"min", "minimo|mínimo"},
    {"max", "maximo|máximo"},
    {"mod", "resto|residuo"},
};

// Compares whole entries without copying. In "tg|tangente" the bar is at 2, so "tg" is tested,
// three characters are dropped, and "tangente" is tested as the last entry. An empty list matches
// nothing, not even an empty name.
bool en_lista(std::string_view lista, std::string_view nombre) {
  while (!lista.empty()) {
    const std::size_t corte = lista.find('|');
    if (lista.substr(0, corte) == nombre) return true;
    if (corte == std::string_view::npos) break;
    lista.remove_prefix(corte + 1);
  }
  return false;
}

std::string minusculas(std::string_view nombre) {
  std::string out;
  for (std::size_t pos = 0; pos < nombre.size();) {
    const std::size_t inicio = pos;
    // decodificar moves pos forward, which is why the loop has no increment of its own.
    const char32_t c = detail::decodificar(nombre, pos);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      continue;
    }
    // A genuine U+FFFD takes three bytes in UTF-8, so one that used a single byte marks input that
    // did not decode. That byte is copied unchanged instead of being replaced by three others.
    if (c == U'\uFFFD' && pos - inicio == 1) {
      out.append(nombre.substr(inicio, 1));
      continue;
    }
    // Lower-casing one code point can yield several, so each is appended in turn.
    for (const char32_t l : platform::unicode::to_lower_char(c)) platform::unicode::append_utf8(out, l);
  }
  return out;
}

// posicion is the argument's place counted from 1, used for the error. The conversion to double
// gives up decimal exactness, so functions that must stay exact don't pass through here.
error::Resultado<double> doble_adimensional(std::string_view nombre, const Valor& v, std::size_t posicion) {
  const auto m = v.exigir_adimensional(nombre, posicion);
  if (!m) return std::unexpected(m.error());
  return m->a_f64();
}

// Unitario includes both ends, -1 and 1; Positivo excludes zero.
enum class Dominio : std::uint8_t { Libre, Unitario, Positivo };
struct Trascendente {
  std::string_view nombre;
  double (*f)(double);
  Dominio dominio;
};
// "log" is absent because it takes one or two arguments and goes through logaritmo. "ln" maps to
// std::log, which is the natural logarithm.
constexpr Trascendente kTrascendentes[] = {
    {"sin", [](double t) { return std::sin(t); }, Dominio::Libre},
    {"cos", [](double t) { return std::cos(t); }, Dominio::Libre},
    {"tan", [](double t) { return std::tan(t); }, Dominio::Libre},
    {"asin", [](double t) { return std::asin(t); }, Dominio::Unitario},
    {"acos", [](double t) { return std::acos(t); }, Dominio::Unitario},
    {"atan", [](double t) { return std::atan(t); }, Dominio::Libre},
    {"sinh", [](double t) { return std::sinh(t); }, Dominio::Libre},
    {"cosh", [](double t) { return std::cosh(t); }, Dominio::Libre},
    {"tanh", [](double t) { return std::tanh(t); }, Dominio::Libre},
    {"exp", [](double t) { return std::exp(t); }, Dominio::Libre},
    {"ln", [](double t) { return std::log(t); }, Dominio::Positivo},
    {"log10", [](double t) { return std::log10(t); }, Dominio::Positivo},
    {"log2", [](double t) { return std::log2(t); }, Dominio::Positivo},
};

const Trascendente* trascendente(std::string_view nombre) {
  for (const Trascendente& t : kTrascendentes) {
    if (t.nombre == nombre) return &t;
  }
  return nullptr;
}

Resultado<Valor> aplicar_trascendente(const Trascendente& t, std::span<const Valor> args) {
  const auto a = uno(t.nombre, args);
  if (!a) return std::unexpected(a.error());
  const auto x = doble_adimensional(t.nombre, **a, 1);
  if (!x) return std::unexpected(x.error());
  // A NaN fails both comparisons and is refused in the restricted domains. Under Libre it passes
  // through and is caught afterwards by terminado.
  const bool dentro = t.dominio == Dominio::Libre ||
                      (t.dominio == Dominio::Unitario && std::fabs(*x) <= 1.0) ||
                      (t.dominio == Dominio::Positivo && *x > 0.0);
  if (auto r = exigir(t.nombre, dentro); !r) return std::unexpected(r.error());
  // A valid argument can still overflow: exp(1000) is infinite in double and becomes
  // Desbordamiento.
  return terminado(t.nombre, t.f(*x));
}

Resultado<Valor> logaritmo(std::span<const Valor> args) {
  // One argument means base 10. The dereference relies on the "log10" row staying in
  // kTrascendentes, and errors on this path name log10, not log.
  if (args.size() == 1) return aplicar_trascendente(*trascendente("log10"), args);
  if (args.size() != 2) return std::unexpected(Aridad{"log", "1 o 2", args.size()});
  const auto x = doble_adimensional("log", args[0], 1);
  if (!x) return std::unexpected(x.error());
  const auto b = doble_adimensional("log", args[1], 2);
  if (!b) return std::unexpected(b.error());
  // Base 1 is excluded because its logarithm is zero and would be the divisor. Bases below 1 are
  // accepted: log(8, 2) is 3 and log(8, 0.5) is -3, up to double rounding.
  if (auto r = exigir("log", *b != 1.0 && *b > 0.0 && *x > 0.0); !r) return std::unexpected(r.error());
  return terminado("log", std::log(*x) / std::log(*b));
}

Resultado<void> misma_dimension(const Valor& a, const Valor& b, std::string_view operacion) {
  if (a.dimension == b.dimension) return {};
  return std::unexpected(error::DimensionesDistintas{a.dimension, b.dimension, operacion});
}

/// The number read in the display unit, rounded by `redondeo`, then put back in that unit.
Resultado<Valor> redondeado(const Valor& v, const std::function<Magnitud(const Magnitud&)>& redondeo) {
  // Rounding has to see the number the user sees. 2.6 km is read as 2.6, so its floor is 2 km;
  // rounding 2600 m would change nothing.
  const auto leido = v.en_presentacion();
  if (!leido) return std::unexpected(leido.error());
  return rearmar(v, redondeo(*leido));
}

Resultado<Valor> redondear(std::span<const Valor> args) {
  if (args.empty() || args.size() > 2) return std::unexpected(Aridad{"redondear", "1 o 2", args.size()});
  std::int32_t decimales = 0;
  if (args.size() == 2) {
    const auto d = args[1].exigir_adimensional("redondear", 2);
    if (!d) return std::unexpected(d.error());
    // A digit count that is negative, zero or not an exact integer leaves decimales at 0 without
    // an error, so asking for -2 digits rounds to a whole number.
    if (const auto n = d->entero_exacto(); n && *n > 0) decimales = *n;
  }
  return redondeado(args[0], [decimales](const Magnitud& m) {
    // An exact number is rounded as a decimal and stays exact. The double path below scales
    // instead: 2.71828 with 2 digits becomes 271.828, then 272, then 2.72.
    if (const Decimal* d = m.decimal()) {
      return Magnitud::exacta(d->round_dp(static_cast<std::uint32_t>(decimales)));
    }
    const double x = m.a_f64();
    const double p = std::pow(10.0, decimales);
    // Past the double's precision the scaled number overflows; it has no more digits to round.
    if (!std::isfinite(x * p)) return Magnitud::aproximada(x);
    // A double rounds half away from zero; only an exact number's tie goes to the even neighbour.
    return Magnitud::aproximada(std::round(x * p) / p);
  });
}

// Keeps the index of the best argument so far and returns that argument whole, with its own unit.
// The comparisons are strict, so on a tie the earliest wins. A pair that can't be compared ends
// the search with that error.
Resultado<Valor> extremo(std::string_view nombre, std::span<const Valor> args, bool maximo) {
  if (args.empty()) return std::unexpected(Aridad{std::string(nombre), "al menos 1", 0});
  std::size_t elegido = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto o = args[elegido].comparar(args[i]);
    if (!o) return std::unexpected(o.error());
    if (maximo ? *o < 0 : *o > 0) elegido = i;
  }
  return args[elegido];
}
}  // namespace

// "Seno" is lowered to "seno", found among the aliases and answered with "sin". The returned view
// points into the static table, so it stays valid after the argument is gone.
std::optional<std::string_view> canonico(std::string_view nombre) {
  const std::string bajo = minusculas(nombre);
  for (const Funcion& f : kFunciones) {
    if (bajo == f.canonico || en_lista(f.alias, bajo)) return f.canonico;
  }
  return std::nullopt;
}

bool existe(std::string_view nombre) { return canonico(nombre).has_value(); }

std::vector<std::string_view> nombres() {
  std::vector<std::string_view> out;
  for (const Funcion& f : kFunciones) out.push_back(f.canonico);
  return out;
}

// Unlike function names, constants are matched with case: "PI" and "Pi" are listed, but "TAU"
// finds nothing.
std::optional<double> constante(std::string_view nombre) {
  if (nombre == "pi" || nombre == "PI" || nombre == "Pi" || nombre == "π") return 3.141592653589793;
  if (nombre == "tau" || nombre == "τ") return 6.283185307179586;
  if (nombre == "phi" || nombre == "φ") return 1.618033988749895;
  return std::nullopt;
}

// The pointer refers to the caller's span and is valid only while that storage lives. dos follows
// the same rule.
Resultado<const Valor*> uno(std::string_view nombre, std::span<const Valor> args) {
  if (args.size() != 1) return std::unexpected(Aridad{std::string(nombre), "1", args.size()});
  return &args[0];
}

Resultado<std::pair<const Valor*, const Valor*>> dos(std::string_view nombre, std::span<const Valor> args) {
  if (args.size() != 2) return std::unexpected(Aridad{std::string(nombre), "2", args.size()});
  return std::pair{&args[0], &args[1]};
}

Resultado<void> exigir(std::string_view nombre, bool condicion) {
  if (condicion) return {};
  return std::unexpected(error::FueraDeDominio{std::string(nombre)});
}

// Last step for results computed in double: NaN becomes a domain error, either infinity an
// overflow, and anything else an approximate number without dimension.
Resultado<Valor> terminado(std::string_view nombre, double resultado) {
  if (std::isnan(resultado)) return std::unexpected(error::FueraDeDominio{std::string(nombre)});
  if (std::isinf(resultado)) return std::unexpected(error::Desbordamiento{});
  return Valor::numero(Magnitud::aproximada(resultado));
}

// Halves each exponent for a square root: {2, 0, -2} becomes {1, 0, -1}. An odd exponent or a
// currency has no half and gives an empty result.
std::optional<dimension::Dimension> mitad_dimension(const dimension::Dimension& d) {
  if (d.moneda) return std::nullopt;
  dimension::Dimension r;
  for (std::size_t i = 0; i < d.exponentes.size(); ++i) {
    // The test is against zero because the remainder of a negative odd number is -1 in C++: -3 % 2
    // is not 1.
    if (d.exponentes[i] % 2 != 0) return std::nullopt;
    r.exponentes[i] = static_cast<std::int8_t>(d.exponentes[i] / 2);
  }
  return r;
}

// numero is read in the mold's display unit when it has one, and directly in its dimension when it
// doesn't.
Resultado<Valor> rearmar(const Valor& molde, const Magnitud& numero) {
  if (!molde.unidad) return Valor{.magnitud = numero, .dimension = molde.dimension};
  return Valor::con_unidad(numero, *molde.unidad);
}

// Expects a name already returned by canonico: "sen" or "SIN" would fall through to the last line
// as unknown.
Resultado<Valor> aplicar(std::string_view nombre, std::span<const Valor> args) {
  if (const Trascendente* t = trascendente(nombre)) return aplicar_trascendente(*t, args);
  if (nombre == "log") return logaritmo(args);
  if (nombre == "atan2" || nombre == "mod") {
    const auto p = dos(nombre, args);
    if (!p) return std::unexpected(p.error());
    const Valor& a = *p->first;
    const Valor& b = *p->second;
    const bool es_mod = nombre == "mod";
    // Both operands need the same dimension. In atan2 it cancels out, leaving a plain number,
    // while mod keeps the dimension and the left operand's unit.
    if (auto r = misma_dimension(a, b, es_mod ? "sacar el resto entre" : "comparar en atan2"); !r) {
      return std::unexpected(r.error());
    }
    if (!es_mod) return terminado("atan2", std::atan2(a.magnitud.a_f64(), b.magnitud.a_f64()));
    const auto m = a.magnitud.resto(b.magnitud);
    if (!m) return std::unexpected(m.error());
    return Valor{.unidad = a.unidad, .magnitud = *m, .dimension = a.dimension};
  }
  if (nombre == "sqrt") {
    const auto a = uno(nombre, args);
    if (!a) return std::unexpected(a.error());
    // Checked before taking the root, so the root of a volume fails on its dimension. The result
    // carries no display unit, since a unit of area can't present a length.
    const auto mitad = mitad_dimension((*a)->dimension);
    if (!mitad) return std::unexpected(error::PotenciaNoEntera{(*a)->dimension});
    const auto r = (*a)->magnitud.raiz();
    if (!r) return std::unexpected(r.error());
    return Valor{.magnitud = *r, .dimension = *mitad};
  }
  if (nombre == "cbrt") {
    const auto a = uno(nombre, args);
    // Takes dimensionless arguments only, but negative ones are fine: the cube root of -8 is -2.
    if (!a) return std::unexpected(a.error());
    const auto x = doble_adimensional(nombre, **a, 1);
    if (!x) return std::unexpected(x.error());
    return terminado(nombre, std::cbrt(*x));
  }
  if (nombre == "abs") {
    const auto a = uno(nombre, args);
    if (!a) return std::unexpected(a.error());
    const Magnitud& m = (*a)->magnitud;
    const Magnitud abs =
        m.decimal() ? Magnitud::exacta(m.decimal()->abs()) : Magnitud::aproximada(std::fabs(m.a_f64()));
    return Valor{.unidad = (*a)->unidad, .magnitud = abs, .dimension = (*a)->dimension};
  }
  if (nombre == "signo") {
    const auto a = uno(nombre, args);
    if (!a) return std::unexpected(a.error());
    const auto o = (*a)->magnitud.comparar(Magnitud::entero(0));
    // When the comparison with zero gives no order, the sign is reported as 0. The result is a
    // plain number whatever the unit of the argument.
    const int s = !o || *o == 0 ? 0 : (*o < 0 ? -1 : 1);
    return Valor::numero(Magnitud::entero(s));
  }
  if (nombre == "piso" || nombre == "techo") {
    const auto a = uno(nombre, args);
    if (!a) return std::unexpected(a.error());
    const bool piso = nombre == "piso";
    return redondeado(**a, [piso](const Magnitud& m) {
      if (const Decimal* d = m.decimal()) return Magnitud::exacta(piso ? d->floor() : d->ceil());
      return Magnitud::aproximada(piso ? std::floor(m.a_f64()) : std::ceil(m.a_f64()));
    });
  }
  if (nombre == "redondear") return redondear(args);
  if (nombre == "min") return extremo(nombre, args, false);
  if (nombre == "max") return extremo(nombre, args, true);
  return std::unexpected(error::FuncionDesconocida{std::string(nombre)});
}
}  // namespace vesko_expr::escalar
