/*
 * Shared helpers for the expression tests: printers that make GoogleTest show errors and
 * magnitudes readably, short builders for exact and approximate numbers, and a text form of syntax
 * trees that tests can compare. GoogleTest finds PrintTo by argument-dependent lookup, so each
 * printer must stay in the namespace of the type it prints. The functions are inline because
 * several test files include this header.
 */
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
  // ADD_FAILURE marks the test as failed but lets it run on, which a function that returns a value
  // needs: a fatal assertion would not compile here. A default Decimal then takes the place of the
  // unreadable number.
  if (!d) ADD_FAILURE() << "not a decimal: " << texto;
  const auto m = magnitud::Magnitud::exacta(d.value_or(magnitud::Decimal{}));
  return negativo ? m.neg() : m;
}

inline magnitud::Magnitud ap(double x) { return magnitud::Magnitud::aproximada(x); }
}  // namespace vesko_expr::prueba

#include <string>

#include "vesko_expr/ast.hpp"

namespace vesko_expr::prueba {
/// The tree as an S-expression: literals by their display text, "(Pot 2 3)", "(sin x)", "(En m x)".
inline std::string sexpr(const ast::Expr& e) {
  // Both tables are indexed by the numeric value of the operator, so their order must follow the
  // operator enums; reordering an enum would silently mislabel trees.
  static constexpr const char* kUn[] = {"Neg", "Pos", "Porcentaje"};
  static constexpr const char* kBin[] = {"Suma",  "Resta",    "Mult",  "Div",        "Mod",   "Pot",
                                         "Igual", "Distinto", "Menor", "MenorIgual", "Mayor", "MayorIgual"};
  if (const auto* n = std::get_if<ast::Numero>(&e.v)) return valor::to_string(n->valor);
  if (const auto* v = std::get_if<ast::Variable>(&e.v)) return v->nombre;
  if (const auto* u = std::get_if<ast::Unaria>(&e.v)) {
    return std::string("(") + kUn[static_cast<int>(u->op)] + " " + sexpr(*u->operando) + ")";
  }
  if (const auto* b = std::get_if<ast::Binaria>(&e.v)) {
    return std::string("(") + kBin[static_cast<int>(b->op)] + " " + sexpr(*b->izquierda) + " " +
           sexpr(*b->derecha) + ")";
  }
  if (const auto* l = std::get_if<ast::Llamada>(&e.v)) {
    std::string out = "(" + l->nombre;
    for (const auto& a : l->argumentos) out += " " + sexpr(a);
    return out + ")";
  }
  // The remaining alternative: std::get throws if the variant holds a node kind not handled above.
  const auto& en = std::get<ast::En>(e.v);
  return "(En " + en.unidad.simbolo + " " + sexpr(*en.expr) + ")";
}
}  // namespace vesko_expr::prueba
