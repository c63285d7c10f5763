#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "vesko_expr/unidad.hpp"
#include "vesko_expr/valor.hpp"

namespace vesko_expr::ast {
/// How deep a parsed formula may nest (parentheses, signs, powers, calls); deeper texts are refused
/// with `DemasiadoAnidada` instead of exhausting the stack. A flat chain (1 + 1 + … + 1) nests
/// nothing, however long.
inline constexpr std::size_t kProfundidadMaxima = 256;
/// How deep the tree operations (evaluation, rendering, simplification, differentiation) may recurse
/// into a tree; they walk the left operands of a chain in a loop, so only the other operands count.
inline constexpr std::size_t kProfundidadArbol = 1024;

enum class OpUn : std::uint8_t { Neg, Pos, Porcentaje };
/// The six comparisons come last, in this order.
enum class OpBin : std::uint8_t {
  Suma,
  Resta,
  Mult,
  Div,
  Mod,
  Pot,
  Igual,
  Distinto,
  Menor,
  MenorIgual,
  Mayor,
  MayorIgual,
};

inline bool es_comparacion(OpBin op) { return op >= OpBin::Igual; }

struct Expr;

/// An owned child that copies deeply and compares by value.
class Caja {
 public:
  Caja();
  Caja(Expr e);
  Caja(const Caja& otra);
  Caja(Caja&&) noexcept = default;
  Caja& operator=(const Caja& otra);
  Caja& operator=(Caja&&) noexcept = default;
  ~Caja();

  Expr& operator*() const { return *p_; }
  Expr* operator->() const { return p_.get(); }
  friend bool operator==(const Caja& a, const Caja& b);

 private:
  // Copying, comparing and destroying walk a chain of left operands in a loop, so that a long
  // chain costs no stack.
  std::unique_ptr<Expr> p_;  // null only once moved from
};

struct Numero {
  valor::Valor valor{};
  friend bool operator==(const Numero&, const Numero&) = default;
};
struct Variable {
  std::string nombre{};
  friend bool operator==(const Variable&, const Variable&) = default;
};
struct Unaria {
  Caja operando{};
  OpUn op = OpUn::Neg;
  friend bool operator==(const Unaria&, const Unaria&) = default;
};
struct Binaria {
  Caja izquierda{};
  Caja derecha{};
  OpBin op = OpBin::Suma;
  friend bool operator==(const Binaria&, const Binaria&) = default;
};
/// A call of a function by its canonical name.
struct Llamada {
  std::string nombre{};
  std::vector<Expr> argumentos;  // no initialiser: Expr is still incomplete here
  friend bool operator==(const Llamada& a, const Llamada& b);
};
/// The value of `expr` shown in `unidad`.
struct En {
  unidad::Unidad unidad{};
  Caja expr{};
  friend bool operator==(const En&, const En&) = default;
};

/// An expression tree; every node owns its children.
struct Expr {
  std::variant<Numero, Variable, Unaria, Binaria, Llamada, En> v{};

  static Expr numero(valor::Valor valor) { return {Numero{std::move(valor)}}; }
  static Expr variable(std::string nombre) { return {Variable{std::move(nombre)}}; }
  static Expr unaria(Expr operando, OpUn op) { return {Unaria{std::move(operando), op}}; }
  static Expr binaria(Expr izquierda, Expr derecha, OpBin op) {
    return {Binaria{std::move(izquierda), std::move(derecha), op}};
  }
  static Expr llamada(std::string nombre, std::vector<Expr> argumentos) {
    return {Llamada{std::move(nombre), std::move(argumentos)}};
  }
  static Expr en(unidad::Unidad unidad, Expr expr) { return {En{std::move(unidad), std::move(expr)}}; }

  /// The literal's value, or null.
  const valor::Valor* literal() const {
    const auto* n = std::get_if<Numero>(&v);
    return n ? &n->valor : nullptr;
  }

  /// The names of the variables, each once, in order of first occurrence.
  std::vector<std::string> variables_libres() const;
  /// Appends the names of this tree that `nombres` lacks, in walk order.
  void juntar_variables(std::vector<std::string>& nombres) const;
  /// No variable anywhere in the tree.
  bool es_constante() const;
  /// The number of nodes.
  std::size_t tamano() const;
  /// Whether some node satisfies `cumple`, visiting the nodes depth-first, parents before children
  /// and left to right, and stopping at the first that does; iterative, so any depth is safe.
  bool alguno(const std::function<bool(const Expr&)>& cumple) const;

  friend bool operator==(const Expr&, const Expr&) = default;
};
}  // namespace vesko_expr::ast
