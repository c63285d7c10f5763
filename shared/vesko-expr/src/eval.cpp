/*
 * Evaluates an expression, given as a tree or as text to be parsed first, into a value with
 * magnitude, dimension and unit. An evaluator walks the tree recursively, asks the caller's
 * resolver for each variable and hands arithmetic to the value type and functions to escalar.
 * Nested nodes are entered through one call operator that tracks depth, while chains of binary
 * operators are folded in a loop. The first error stops the walk and is returned as it is.
 */
#include "vesko_expr/eval.hpp"

#include <vector>

#include "vesko_expr/escalar.hpp"
#include "vesko_expr/parse.hpp"
#include "cadena.hpp"
#include "profundidad.hpp"

namespace vesko_expr::eval {
namespace {
using ast::Expr;
using ast::OpBin;
using ast::OpUn;
using error::Resultado;
using magnitud::Magnitud;

Valor verdad(bool cierto) { return Valor::numero(Magnitud::entero(cierto ? 1 : 0)); }

Resultado<Valor> comparar(const Valor& a, const Valor& b, OpBin op) {
  // One ordering serves all six operators. Operands that can't be compared give an error even for
  // Igual and Distinto, not a false or true answer.
  const auto o = a.comparar(b);
  if (!o) return std::unexpected(o.error());
  switch (op) {
    case OpBin::Igual:
      return verdad(*o == 0);
    case OpBin::Distinto:
      return verdad(*o != 0);
    case OpBin::Menor:
      return verdad(*o < 0);
    case OpBin::MenorIgual:
      return verdad(*o <= 0);
    case OpBin::Mayor:
      return verdad(*o > 0);
    // Stands for "greater or equal". binaria sends any operator it doesn't list to comparar, so a
    // new OpBin without a case of its own would be evaluated as this one.
    default:
      return verdad(*o >= 0);
  }
}

Resultado<Valor> binaria(const Valor& a, const Valor& b, OpBin op) {
  switch (op) {
    case OpBin::Suma:
      return a.suma(b);
    case OpBin::Resta:
      return a.resta(b);
    case OpBin::Mult:
      return a.mult(b);
    case OpBin::Div:
      return a.div(b);
    case OpBin::Pot:
      return a.pot(b);
    // Shares the path of the mod function, so the operator and the call apply the same dimension
    // check and give the same errors.
    case OpBin::Mod: {
      const Valor args[] = {a, b};
      return escalar::aplicar("mod", args);
    }
    default:
      return comparar(a, b, op);
  }
}

// Keeps a reference to the resolver, which must outlive it.
class Evaluador {
 public:
  explicit Evaluador(const Resolvedor& r) : resolvedor_(r) {}

  // Children must be evaluated through this operator, not by calling nodo_ directly, or their
  // level would not be counted in profundidad_.
  Resultado<Valor> operator()(const Expr& e) {
    return detail::un_nivel_mas<Resultado<Valor>>(
        profundidad_, [&] { return std::visit([this](const auto& nodo) { return nodo_(nodo); }, e.v); });
  }

 private:
  Resultado<Valor> nodo_(const ast::Numero& n) { return n.valor; }

  Resultado<Valor> nodo_(const ast::Variable& v) {
    auto valor = resolvedor_.valor(v.nombre);
    if (!valor) return std::unexpected(error::VariableDesconocida{v.nombre});
    return std::move(*valor);
  }

  Resultado<Valor> nodo_(const ast::Unaria& u) {
    auto x = (*this)(*u.operando);
    if (!x) return x;
    switch (u.op) {
      case OpUn::Neg:
        return x->neg();
      case OpUn::Pos:
        return x;
      // Only the number is divided by 100; unit and dimension stay, so 50 km with a percent sign
      // is 0.5 km.
      case OpUn::Porcentaje: {
        const auto m = x->magnitud.div(Magnitud::entero(100));
        if (!m) return std::unexpected(m.error());
        return Valor{.unidad = std::move(x->unidad), .magnitud = *m, .dimension = x->dimension};
      }
    }
    return x;
  }

  /// Left operand first, then the right one, link by link up the chain.
  Resultado<Valor> nodo_(const ast::Binaria& raiz) {
    const detail::Cadena c(raiz);
    const auto eslabones = c.eslabones();
    auto valor = (*this)(c.inicio());
    // The links are stored from the outermost inwards, so the reverse walk applies the innermost
    // first: 1 - 2 - 3 starts at 1, then gives -1, then -4. Once an operation fails, later right
    // operands are not evaluated.
    for (auto it = eslabones.rbegin(); valor && it != eslabones.rend(); ++it) {
      const auto derecha = (*this)(*(*it)->derecha);
      if (!derecha) return derecha;
      valor = binaria(*valor, *derecha, (*it)->op);
    }
    return valor;
  }

  Resultado<Valor> nodo_(const ast::Llamada& l) {
    std::vector<Valor> args;
    args.reserve(l.argumentos.size());
    // Arguments are evaluated before their count is checked, so an unknown variable among them is
    // reported ahead of a wrong arity.
    for (const Expr& a : l.argumentos) {
      auto v = (*this)(a);
      if (!v) return v;
      args.push_back(std::move(*v));
    }
    return escalar::aplicar(l.nombre, args);
  }

  Resultado<Valor> nodo_(const ast::En& en) {
    const auto v = (*this)(*en.expr);
    if (!v) return v;
    return v->presentar_en(en.unidad);
  }

  const Resolvedor& resolvedor_;
  std::size_t profundidad_ = 0;
};
}  // namespace

// Callable on a temporary or a moved map, which allows chaining: Mapa{}.con("x", a).con("y", b).
// Repeating a name replaces its value.
Mapa Mapa::con(std::string_view nombre, Valor v) && {
  valores_.insert_or_assign(std::string(nombre), std::move(v));
  return std::move(*this);
}

std::optional<Valor> Mapa::valor(std::string_view nombre) const {
  const auto it = valores_.find(nombre);
  if (it == valores_.end()) return std::nullopt;
  // Returns a copy, so the evaluator can move from it without touching the map.
  return it->second;
}

Resultado<Valor> evaluar(const ast::Expr& expr, const Resolvedor& resolvedor) {
  Evaluador e(resolvedor);
  return e(expr);
}

Resultado<Valor> calcular(std::string_view texto, const Resolvedor& resolvedor) {
  const auto arbol = parse::parsear(texto);
  if (!arbol) return std::unexpected(arbol.error());
  return evaluar(*arbol, resolvedor);
}

// The catalogue is used only while parsing; evaluation then follows the same path as in calcular.
Resultado<Valor> calcular_con(std::string_view texto, const Resolvedor& resolvedor,
                              const unidad::Catalogo& catalogo) {
  const auto arbol = parse::parsear_con(texto, catalogo);
  if (!arbol) return std::unexpected(arbol.error());
  return evaluar(*arbol, resolvedor);
}
}  // namespace vesko_expr::eval
