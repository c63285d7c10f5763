/*
 * Holds the dimension of a value as eight signed 8-bit exponents, one per base unit, plus an
 * optional currency, and turns it into text. Exponent arithmetic is done in wider integers and
 * narrowed through one range check, so a result outside -128..127 comes back empty instead of
 * wrapping. Printing tries the Spanish name first and falls back to a formula of symbols such as
 * m·kg/s^2. Currency codes are validated and upper-cased on creation, and a currency can stand
 * next to exponents in the same dimension.
 */
#include "vesko_expr/dimension.hpp"

#include <algorithm>

namespace vesko_expr::dimension {
namespace {
// Entry i is the symbol for exponentes[i], and Dimension::de uses the numeric value of a Base as
// that same index, so the orders must change together.
constexpr std::array<std::string_view, 8> kSimbolos = {"m", "kg", "s", "A", "K", "mol", "cd", "bit"};

struct Nombrada {
  Exponentes exponentes;
  std::string_view nombre;
};
// A row matches only when all eight exponents are equal. Quantities with equal exponents share a
// name: a torque is {2, 1, -2} and reads as "energía".
constexpr Nombrada kNombres[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, "un número sin unidad"},
    {{1, 0, 0, 0, 0, 0, 0, 0}, "longitud"},
    {{0, 1, 0, 0, 0, 0, 0, 0}, "masa"},
    {{0, 0, 1, 0, 0, 0, 0, 0}, "tiempo"},
    {{0, 0, 0, 1, 0, 0, 0, 0}, "corriente"},
    {{0, 0, 0, 0, 1, 0, 0, 0}, "temperatura"},
    {{0, 0, 0, 0, 0, 1, 0, 0}, "cantidad de sustancia"},
    {{0, 0, 0, 0, 0, 0, 1, 0}, "intensidad luminosa"},
    {{0, 0, 0, 0, 0, 0, 0, 1}, "información"},
    {{0, 0, -1, 0, 0, 0, 0, 0}, "frecuencia"},
    {{0, 0, -1, 0, 0, 0, 0, 1}, "tasa de transferencia"},
    {{0, 0, 1, 1, 0, 0, 0, 0}, "carga eléctrica"},
    {{1, 0, -1, 0, 0, 0, 0, 0}, "velocidad"},
    {{1, 0, -2, 0, 0, 0, 0, 0}, "aceleración"},
    {{1, 1, -2, 0, 0, 0, 0, 0}, "fuerza"},
    {{2, 0, 0, 0, 0, 0, 0, 0}, "área"},
    {{3, 0, 0, 0, 0, 0, 0, 0}, "volumen"},
    {{2, 1, -2, 0, 0, 0, 0, 0}, "energía"},
    {{2, 1, -3, 0, 0, 0, 0, 0}, "potencia"},
    {{2, 1, -3, -1, 0, 0, 0, 0}, "tensión eléctrica"},
    {{-1, 1, -2, 0, 0, 0, 0, 0}, "presión"},
    {{-3, 1, 0, 0, 0, 0, 0, 0}, "densidad"},
};

std::optional<std::int8_t> a_i8(std::int64_t v) {
  if (v < -128 || v > 127) return std::nullopt;
  return static_cast<std::int8_t>(v);
}
}  // namespace

// The length is counted in bytes and checked first, which bounds the index into letras. "eur"
// becomes EUR, while "€" passes the length test with its three bytes and fails on the first one.
std::optional<Moneda> Moneda::nueva(std::string_view texto) {
  if (texto.size() < 2 || texto.size() > 4) return std::nullopt;
  Moneda m;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c >= 'a' && c <= 'z') {
      m.letras[i] = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      m.letras[i] = c;
    } else {
      return std::nullopt;
    }
  }
  return m;
}

std::string Moneda::codigo() const {
  std::string out;
  for (const char c : letras) {
    if (c == 0) break;
    if (static_cast<unsigned char>(c) >= 0x80) return "?";
    out.push_back(c);
  }
  return out;
}

std::string to_string(const Moneda& moneda) { return moneda.codigo(); }

std::string debug_string(const Moneda& moneda) { return "Moneda(" + moneda.codigo() + ")"; }

Dimension Dimension::de(Base base, std::int8_t e) {
  Dimension d;
  d.exponentes[static_cast<std::size_t>(base)] = e;
  return d;
}

Dimension Dimension::dinero(Moneda moneda) {
  Dimension d;
  d.moneda = moneda;
  return d;
}

bool Dimension::exponentes_nulos() const {
  return std::all_of(exponentes.begin(), exponentes.end(), [](std::int8_t e) { return e == 0; });
}

bool Dimension::es_adimensional() const { return !moneda && exponentes_nulos(); }

std::optional<std::string_view> Dimension::nombre() const {
  if (moneda) {
    // Money has a name only by itself. A currency per second has none, so to_string prints a
    // formula such as EUR/s.
    if (exponentes_nulos()) return "dinero";
    return std::nullopt;
  }
  for (const auto& n : kNombres) {
    if (n.exponentes == exponentes) return n.nombre;
  }
  return std::nullopt;
}

std::optional<Exponentes> sumar(const Exponentes& a, const Exponentes& b) {
  Exponentes r{};
  for (std::size_t i = 0; i < r.size(); ++i) {
    // The sum is made in 64 bits before the range test: 100 + 100 gives 200, and that one exponent
    // rejects the whole result.
    const auto v = a_i8(std::int64_t{a[i]} + b[i]);
    if (!v) return std::nullopt;
    r[i] = *v;
  }
  return r;
}

std::optional<Exponentes> restar(const Exponentes& a, const Exponentes& b) {
  Exponentes r{};
  for (std::size_t i = 0; i < r.size(); ++i) {
    const auto v = a_i8(std::int64_t{a[i]} - b[i]);
    if (!v) return std::nullopt;
    r[i] = *v;
  }
  return r;
}

std::optional<Exponentes> multiplicar(const Exponentes& a, std::int64_t n) {
  Exponentes r{};
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Skipping zeros before looking at n lets a dimensionless value take any power, even 1000.
    if (a[i] == 0) continue;
    // Any such n leaves the range, and the product below cannot overflow 64 bits.
    if (n > 128 || n < -128) return std::nullopt;
    const auto v = a_i8(a[i] * n);
    if (!v) return std::nullopt;
    r[i] = *v;
  }
  return r;
}

std::string to_string(SimbolosDimension simbolos) {
  const Dimension& d = simbolos.dimension;
  std::string out;
  if (d.moneda) out = d.moneda->codigo();
  for (std::size_t i = 0; i < kSimbolos.size(); ++i) {
    const int e = d.exponentes[i];
    if (e <= 0) continue;
    if (!out.empty()) out += "·";
    out += kSimbolos[i];
    if (e > 1) out += fmt::format("^{}", e);
  }
  // With no positive exponent and no currency the numerator is 1, so frequency prints as 1/s and
  // an empty dimension as 1.
  if (out.empty()) out.push_back('1');
  const auto negativos = std::count_if(d.exponentes.begin(), d.exponentes.end(),
                                       [](std::int8_t e) { return e < 0; });
  if (negativos == 0) return out;
  // Parentheses keep several divisors together: {2, 1, -3, -1} prints as m^2·kg/(s^3·A).
  out += negativos > 1 ? "/(" : "/";
  bool primero = true;
  for (std::size_t i = 0; i < kSimbolos.size(); ++i) {
    const int e = d.exponentes[i];
    if (e >= 0) continue;
    if (!primero) out += "·";
    primero = false;
    out += kSimbolos[i];
    if (e != -1) out += fmt::format("^{}", -e);
  }
  if (negativos > 1) out += ")";
  return out;
}

std::string to_string(const Dimension& dimension) {
  if (const auto n = dimension.nombre()) return std::string(*n);
  return to_string(SimbolosDimension{dimension});
}
}  // namespace vesko_expr::dimension
