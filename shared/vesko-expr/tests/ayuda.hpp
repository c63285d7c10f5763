#pragma once

#include <ostream>
#include <string_view>

#include <gtest/gtest.h>

#include "vesko_expr/error.hpp"
#include "vesko_expr/magnitud.hpp"

namespace vesko_expr::error {
inline void PrintTo(const ErrorVesko& e, std::ostream* os) { *os << debug_string(e); }
}  // namespace vesko_expr::error

namespace vesko_expr::magnitud {
inline void PrintTo(const Magnitud& m, std::ostream* os) {
  *os << (m.es_exacta() ? "Exacta(" : "Aproximada(") << to_string(m) << ")";
}
}  // namespace vesko_expr::magnitud

namespace vesko_expr::prueba {
/// The exact number of a plain decimal text; a leading "-" negates it.
inline magnitud::Magnitud ex(std::string_view texto) {
  const bool negativo = texto.starts_with('-');
  if (negativo) texto.remove_prefix(1);
  const auto d = magnitud::Decimal::parse(texto);
  if (!d) ADD_FAILURE() << "not a decimal: " << texto;
  const auto m = magnitud::Magnitud::exacta(d.value_or(magnitud::Decimal{}));
  return negativo ? m.neg() : m;
}

inline magnitud::Magnitud ap(double x) { return magnitud::Magnitud::aproximada(x); }
}  // namespace vesko_expr::prueba
