#include "vesko_expr/magnitud.hpp"

#include <cmath>
#include <limits>

namespace vesko_expr::magnitud {
using error::Desbordamiento;
using error::DivisionPorCero;
using error::FueraDeDominio;
using error::Resultado;

namespace {
constexpr double kLimiteEntero = 2147483647.0;

std::unexpected<error::ErrorVesko> desbordamiento() {
  return std::unexpected<error::ErrorVesko>(Desbordamiento{});
}

Resultado<Magnitud> exacta_o_desborda(const std::optional<Decimal>& d) {
  if (!d) return desbordamiento();
  return Magnitud::exacta(*d);
}

/// Below one unit of the last of the 28 fractional digits, no digit of a result survives rounding.
constexpr double kUltimaCifra = 1e-28;

/// An exact operation whose result the decimal cannot hold as it is: the result `redondeado` that
/// the decimal rounded to fit stays exact, as a decimal rounds whatever needs more digits than it
/// has; `Desbordamiento` when even that is beyond the range; the double `doble` only when no digit
/// of the result survives, since the decimal would pass off another number (0.5 · 1e-28 as 0) as
/// exact.
Resultado<Magnitud> redondeada(const std::optional<Decimal>& redondeado, double doble) {
  if (!redondeado) return desbordamiento();
  if (std::fabs(doble) < kUltimaCifra) return Magnitud::aproximada(doble);
  return Magnitud::exacta(*redondeado);
}

bool divisor_nulo(const Magnitud& b) {
  if (const Decimal* d = b.decimal()) return d->is_zero();
  return std::get<Aproximada>(b.v).valor == 0.0;
}

/// x · 10^k in signed 128-bit arithmetic; nothing when it leaves the range.
std::optional<__int128> por_potencia_de_diez(__int128 x, std::uint32_t k) {
  for (std::uint32_t i = 0; i < k; ++i) {
    if (__builtin_mul_overflow(x, 10, &x)) return std::nullopt;
  }
  return x;
}

/// Whether a·b·10^c equals d·10^e, each side in signed 128-bit arithmetic; unequal when a side
/// leaves that range.
bool productos_iguales(__int128 a, __int128 b, std::uint32_t c, __int128 d, std::uint32_t e) {
  __int128 ab = 0;
  if (__builtin_mul_overflow(a, b, &ab)) return false;
  const auto izquierda = por_potencia_de_diez(ab, c);
  const auto derecha = por_potencia_de_diez(d, e);
  return izquierda && derecha && *izquierda == *derecha;
}

/// The exponent is an integer in the signed 32-bit range; ±2147483647 as a double is not.
std::optional<std::int32_t> exponente_entero(const Magnitud& e) {
  if (const Decimal* d = e.decimal()) {
    if (!d->fract().is_zero()) return std::nullopt;
    const auto i = d->to_i64();
    if (!i || *i < INT32_MIN || *i > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*i);
  }
  const double x = std::get<Aproximada>(e.v).valor;
  if (std::trunc(x) != x || !(std::fabs(x) < kLimiteEntero)) return std::nullopt;
  return static_cast<std::int32_t>(x);
}
}  // namespace

bool Magnitud::es_cero() const { return divisor_nulo(*this); }

double Magnitud::a_f64() const {
  if (const Decimal* d = decimal()) return d->to_f64().value_or(std::numeric_limits<double>::quiet_NaN());
  return std::get<Aproximada>(v).valor;
}

std::optional<Decimal> Magnitud::a_decimal() const {
  if (const Decimal* d = decimal()) return *d;
  return Decimal::from_f64(std::get<Aproximada>(v).valor);
}

Resultado<Magnitud> Magnitud::suma(const Magnitud& b) const {
  if (es_exacta() && b.es_exacta()) {
    const Decimal& x = *decimal();
    const Decimal& y = *b.decimal();
    if (const auto r = x.exact_add(y)) return exacta(*r);
    return redondeada(x.checked_add(y), a_f64() + b.a_f64());
  }
  return aproximada(a_f64() + b.a_f64());
}

Resultado<Magnitud> Magnitud::resta(const Magnitud& b) const {
  if (es_exacta() && b.es_exacta()) {
    const Decimal& x = *decimal();
    const Decimal& y = *b.decimal();
    if (const auto r = x.exact_sub(y)) return exacta(*r);
    return redondeada(x.checked_sub(y), a_f64() - b.a_f64());
  }
  return aproximada(a_f64() - b.a_f64());
}

Resultado<Magnitud> Magnitud::mult(const Magnitud& b) const {
  if (es_exacta() && b.es_exacta()) {
    const Decimal& x = *decimal();
    const Decimal& y = *b.decimal();
    if (const auto r = x.exact_mul(y)) return exacta(*r);
    return redondeada(x.checked_mul(y), a_f64() * b.a_f64());
  }
  return aproximada(a_f64() * b.a_f64());
}

Resultado<Magnitud> Magnitud::div(const Magnitud& b) const {
  if (divisor_nulo(b)) return std::unexpected(DivisionPorCero{});
  if (!es_exacta() || !b.es_exacta()) return aproximada(a_f64() / b.a_f64());
  const Decimal& a = *decimal();
  const Decimal& d = *b.decimal();
  const auto q = a.checked_div(d);
  if (!q) return desbordamiento();
  // Exact only when q · b gives a back: Q·B·10^sa = A·10^(sq+sb).
  const Decimal qn = q->normalise(), an = a.normalise(), dn = d.normalise();
  if (productos_iguales(qn.signed_mantissa(), dn.signed_mantissa(), an.scale(), an.signed_mantissa(),
                        qn.scale() + dn.scale())) {
    return exacta(*q);
  }
  return aproximada(a_f64() / b.a_f64());
}

Resultado<Magnitud> Magnitud::resto(const Magnitud& b) const {
  if (divisor_nulo(b)) return std::unexpected(DivisionPorCero{});
  if (es_exacta() && b.es_exacta()) return exacta_o_desborda(decimal()->checked_rem(*b.decimal()));
  return aproximada(std::fmod(a_f64(), b.a_f64()));
}

Resultado<Magnitud> Magnitud::pow(const Magnitud& exponente) const {
  if (const auto n = exponente_entero(exponente)) return pow_entero(*n);
  const double r = std::pow(a_f64(), exponente.a_f64());
  if (std::isnan(r)) return std::unexpected(FueraDeDominio{"^"});
  return aproximada(r);
}

Resultado<Magnitud> Magnitud::pow_entero(std::int32_t n) const {
  const auto doble = [&] { return std::pow(a_f64(), static_cast<double>(n)); };
  const Decimal* base = decimal();
  if (base == nullptr) return aproximada(doble());
  auto e = static_cast<std::uint64_t>(n);
  Resultado<Magnitud> inversa = *this;
  if (n < 0) {
    // base^-n is (1/base)^n, which has an exact value exactly when 1/base has one; so 2^-100 is the
    // double of a tiny number, not the overflow of 2^100.
    inversa = entero(1).div(*this);
    if (!inversa) return inversa;
    if (!inversa->es_exacta()) return aproximada(doble());
    base = inversa->decimal();
    e = static_cast<std::uint64_t>(-static_cast<std::int64_t>(n));
  }
  if (const auto p = base->exact_powi(e)) return exacta(*p);
  return redondeada(base->checked_powi(static_cast<std::int64_t>(e)), doble());
}

Resultado<Magnitud> Magnitud::raiz() const {
  const Decimal* d = decimal();
  if (d == nullptr) {
    const double x = std::get<Aproximada>(v).valor;
    if (x < 0) return std::unexpected(FueraDeDominio{"sqrt"});
    return aproximada(std::sqrt(x));
  }
  if (d->is_negative() && !d->is_zero()) return std::unexpected(FueraDeDominio{"sqrt"});
  const auto r = d->sqrt();
  if (r) {
    // Exact only when r·r gives d back: R²·10^sd = D·10^(2·sr).
    const Decimal rn = r->normalise(), dn = d->normalise();
    if (productos_iguales(rn.signed_mantissa(), rn.signed_mantissa(), dn.scale(), dn.signed_mantissa(),
                          2 * rn.scale())) {
      return exacta(*r);
    }
  }
  return aproximada(std::sqrt(a_f64()));
}

std::optional<std::int32_t> Magnitud::entero_exacto() const { return exponente_entero(*this); }

std::optional<std::strong_ordering> Magnitud::comparar(const Magnitud& b) const {
  if (es_exacta() && b.es_exacta()) return *decimal() <=> *b.decimal();
  const double x = a_f64(), y = b.a_f64();
  if (std::isnan(x) || std::isnan(y)) return std::nullopt;
  if (x < y) return std::strong_ordering::less;
  if (x > y) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

Magnitud Magnitud::neg() const {
  if (const Decimal* d = decimal()) return exacta(d->neg());
  return aproximada(-std::get<Aproximada>(v).valor);
}

bool operator==(const Magnitud& a, const Magnitud& b) {
  if (a.es_exacta() != b.es_exacta()) return false;
  if (a.es_exacta()) return *a.decimal() == *b.decimal();
  return std::get<Aproximada>(a.v).valor == std::get<Aproximada>(b.v).valor;
}

std::string to_string(const Magnitud& m) {
  if (const Decimal* d = m.decimal()) return d->normalise().to_string();
  const double x = std::get<Aproximada>(m.v).valor;
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (std::trunc(x) == x && std::fabs(x) < 1e15) return fmt::format("{}", static_cast<std::int64_t>(x));
  std::string fijo = fmt::format("{:.10f}", x);
  while (fijo.back() == '0') fijo.pop_back();
  if (fijo.back() == '.') fijo.pop_back();
  if ((fijo == "0" || fijo == "-0") && x != 0.0) {
    std::string e = fmt::format("{:.4e}", x);  // "1.0000e-11"
    const std::size_t pos = e.find('e');
    std::string mantisa = e.substr(0, pos + 1);
    std::string exp = e.substr(pos + 1);
    bool negativo = false;
    if (exp.front() == '+' || exp.front() == '-') {
      negativo = exp.front() == '-';
      exp.erase(0, 1);
    }
    while (exp.size() > 1 && exp.front() == '0') exp.erase(0, 1);
    return mantisa + (negativo ? "-" : "") + exp;
  }
  return fijo;
}
}  // namespace vesko_expr::magnitud
