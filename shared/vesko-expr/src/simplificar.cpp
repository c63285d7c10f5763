/*
 * Rewrites an expression tree bottom-up into a simpler one: literals are folded through the
 * evaluator, neutral operands dropped and like terms of sums merged. Simplificador visits the
 * nodes and gives each operator its already simplified operands; simplificada then picks the rule.
 * Sums and differences go on to recolectar, which flattens them with extraer_terminos, splits each
 * term with factor_numerico, adds matching coefficients and rebuilds the result with termino.
 * Rules that would throw an operand away first ask puede_fallar, so that an error the formula
 * would give is not simplified out of it.
 */
#include "vesko_expr/simplificar.hpp"

#include "vesko_expr/eval.hpp"
#include "cadena.hpp"
#include "profundidad.hpp"

namespace vesko_expr::simplificar {
namespace {
using ast::Expr;
using ast::OpBin;
using ast::OpUn;
using magnitud::Magnitud;
using valor::Valor;

Expr literal(Magnitud m) { return Expr::numero(Valor::numero(m)); }
Expr cero() { return literal(Magnitud::entero(0)); }
Expr uno() { return literal(Magnitud::entero(1)); }
Expr negacion(Expr e) { return Expr::unaria(std::move(e), OpUn::Neg); }

// Null both for a non-literal and for a literal with a dimension, so the neutral-element tests
// built on it do not take 1 m for a 1.
const Valor* literal_adim(const Expr& e) {
  const Valor* v = e.literal();
  return v && v->dimension.es_adimensional() ? v : nullptr;
}
bool es_cero(const Expr& e) {
  const Valor* v = literal_adim(e);
  return v && v->magnitud.es_cero();
}
bool es_uno(const Expr& e) {
  const Valor* v = literal_adim(e);
  // es_exacta() has to come first, because decimal() is dereferenced right after. An approximate 1
  // does not count: dropping it would hide that the product was inexact.
  return v && v->magnitud.es_exacta() && *v->magnitud.decimal() == magnitud::Decimal::from_i64(1);
}

/// A folded literal: a zero without dimension is the plain exact 0; a zero with a dimension keeps
/// it, so that 3 m - 3 m + 2 s stays a dimension conflict.
Expr plegado(Valor v) {
  if (v.magnitud.es_cero() && v.dimension.es_adimensional()) return cero();
  return Expr::numero(std::move(v));
}

/// The evaluator's result for an operator on literal operands, when it has one.
std::optional<Valor> plegar(const Expr& nodo) {
  // The error is discarded on purpose of the return type: a caller that gets nothing keeps the
  // operator node, so the failure still appears when the formula is evaluated.
  auto v = eval::evaluar(nodo, eval::SinVariables{});
  if (!v) return std::nullopt;
  return std::move(*v);
}

// A number that cannot be compared with 0 counts as not negative, so recolectar joins it with a
// plus.
bool es_negativo(const Magnitud& m) {
  const auto o = m.comparar(Magnitud::entero(0));
  return o && *o < 0;
}

// Holds only the recursion depth; the result is built from fresh or moved nodes and the input tree
// is only read. Overload resolution on nodo_ picks the handler of a node type.
class Simplificador {
 public:
  error::Resultado<Expr> operator()(const Expr& e) {
    // The handlers recurse through this operator and not through nodo_ directly, so the one
    // counter covers nesting through operands, arguments and conversions alike.
    return detail::un_nivel_mas<error::Resultado<Expr>>(
        profundidad_, [&] { return std::visit([this](const auto& nodo) { return nodo_(nodo); }, e.v); });
  }

 private:
  error::Resultado<Expr> nodo_(const ast::Numero& n) { return Expr{n}; }
  error::Resultado<Expr> nodo_(const ast::Variable& v) { return Expr{v}; }

  error::Resultado<Expr> nodo_(const ast::Unaria& u) {
    auto x = (*this)(*u.operando);
    if (!x) return x;
    switch (u.op) {
      case OpUn::Pos:
        return x;
      case OpUn::Porcentaje: {
        Expr nodo = Expr::unaria(std::move(*x), OpUn::Porcentaje);
        // x has been moved into the node, so the literal test must look at the operand inside it.
        // A percentage that does not fold stays as the node just built.
        if (!std::get<ast::Unaria>(nodo.v).operando->literal()) return nodo;
        if (auto v = plegar(nodo)) return Expr::numero(std::move(*v));
        return nodo;
      }
      case OpUn::Neg:
        // Negates the whole value rather than its magnitude, because Valor::neg treats scales with
        // an offset apart: 40 °C has to become -40 °C.
        if (const Valor* v = x->literal()) return Expr::numero(v->neg());
        // The operand is already simplified, so removing one pair of signs is enough: -(-x) gives
        // x.
        if (auto* dentro = std::get_if<ast::Unaria>(&x->v); dentro && dentro->op == OpUn::Neg) {
          return std::move(*dentro->operando);
        }
        return negacion(std::move(*x));
    }
    return x;
  }

  /// Bottom-up, link by link up the chain.
  error::Resultado<Expr> nodo_(const ast::Binaria& raiz) {
    // A left-leaning chain such as a - b + c is walked in a loop, so a long sum does not add one
    // recursion level per operator. The links are stored from the root down; the reverse walk
    // starts from a, applies - b, then + c.
    const detail::Cadena c(raiz);
    const auto eslabones = c.eslabones();
    auto izq = (*this)(c.inicio());
    for (auto it = eslabones.rbegin(); izq && it != eslabones.rend(); ++it) {
      auto der = (*this)(*(*it)->derecha);
      if (!der) return der;
      izq = simplificada(std::move(*izq), std::move(*der), (*it)->op);
    }
    return izq;
  }

  /// The node of two simplified operands, simplified.
  static Expr simplificada(Expr i, Expr d, OpBin op) {
    if (i.literal() && d.literal()) {
      // The operands are copied, not moved, because a failed fold goes on to the rules below,
      // which still need them.
      Expr nodo = Expr::binaria(i, d, op);
      if (auto v = plegar(nodo)) return plegado(std::move(*v));
    }
    switch (op) {
      case OpBin::Suma:
        if (es_cero(i)) return d;
        if (es_cero(d)) return i;
        return recolectar(std::move(i), std::move(d), false);
      case OpBin::Resta:
        if (es_cero(d)) return i;
        if (es_cero(i)) return negacion(std::move(d));
        return recolectar(std::move(i), std::move(d), true);
      case OpBin::Mult:
        // 0 * x becomes 0, but 0 * (1 / x) is kept, since at x = 0 the second factor has no value.
        if ((es_cero(i) && !puede_fallar(d)) || (es_cero(d) && !puede_fallar(i))) return cero();
        if (es_uno(i)) return d;
        if (es_uno(d)) return i;
        // Writing -1 * x as -x gives one form for both, the one factor_numerico and
        // extraer_terminos unwrap.
        if (es_menos_uno_adim(i)) return negacion(std::move(d));
        if (es_menos_uno_adim(d)) return negacion(std::move(i));
        break;
      case OpBin::Div:
        // 0 / x and x / x keep their division: at x = 0 the formula has no value.
        if (es_uno(d)) return i;
        break;
      case OpBin::Pot:
        if (es_uno(d)) return i;
        // The same guard as for products: (1 / x)^0 is not replaced by 1, because its base may
        // have no value.
        if (es_cero(d) && !puede_fallar(i)) return uno();
        if (es_uno(i) && !puede_fallar(d)) return uno();
        break;
      default:
        break;
    }
    return Expr::binaria(std::move(i), std::move(d), op);
  }

  // Only the arguments are simplified, f(1 + 2) to f(3); the call itself is not evaluated, even
  // when its arguments are literals. The first argument that fails ends the work.
  error::Resultado<Expr> nodo_(const ast::Llamada& l) {
    std::vector<Expr> args;
    args.reserve(l.argumentos.size());
    for (const Expr& a : l.argumentos) {
      auto s = (*this)(a);
      if (!s) return s;
      args.push_back(std::move(*s));
    }
    return Expr::llamada(l.nombre, std::move(args));
  }

  error::Resultado<Expr> nodo_(const ast::En& en) {
    auto x = (*this)(*en.expr);
    if (!x) return x;
    if (const Valor* v = x->literal()) {
      // A conversion that fails, for instance between different dimensions, leaves the node in
      // place so that evaluation can report it.
      if (auto c = v->presentar_en(en.unidad)) return Expr::numero(std::move(*c));
    }
    return Expr::en(en.unidad, std::move(*x));
  }

  std::size_t profundidad_ = 0;
};
}  // namespace

bool es_menos_uno_adim(const Expr& e) {
  const Valor* v = literal_adim(e);
  return v && v->magnitud.es_exacta() && *v->magnitud.decimal() == magnitud::Decimal::from_i64(-1);
}

// Judges by the kind of node anywhere in the tree, not by its values: x / 2 counts as able to fail
// although its divisor is a plain 2. A new operator that can fail has to be listed here, or the
// rules would drop it.
bool puede_fallar(const Expr& e) {
  return e.alguno([](const Expr& n) {
    if (std::holds_alternative<ast::Llamada>(n.v) || std::holds_alternative<ast::En>(n.v)) return true;
    const auto* b = std::get_if<ast::Binaria>(&n.v);
    return b != nullptr && (b->op == OpBin::Div || b->op == OpBin::Mod || b->op == OpBin::Pot);
  });
}

// Flattens nested sums, differences and signs into signed terms. For a - (b - c), a is listed as
// positive, then the right side is entered with a negative sign, giving -b and +c.
void extraer_terminos(Expr e, bool positivo, std::vector<Termino>& lista) {
  // Down the left operands in a loop; the right ones met on the way give their terms afterwards,
  // the lowest first, which keeps the terms in left-to-right order.
  std::vector<Termino> derechos;
  while (true) {
    if (auto* u = std::get_if<ast::Unaria>(&e.v); u && u->op == OpUn::Neg) {
      // The operand lives inside e, so it is moved to a local first; assigning it to e directly
      // would destroy the source during the assignment. The left operand below needs the same
      // step.
      Expr operando = std::move(*u->operando);
      e = std::move(operando);
      positivo = !positivo;
      continue;
    }
    if (auto* b = std::get_if<ast::Binaria>(&e.v); b && (b->op == OpBin::Suma || b->op == OpBin::Resta)) {
      const bool resta = b->op == OpBin::Resta;
      // Must run before e is replaced, since b points into e. Subtraction flips the sign of the
      // right operand only.
      derechos.push_back({resta ? !positivo : positivo, std::move(*b->derecha)});
      Expr izquierda = std::move(*b->izquierda);
      e = std::move(izquierda);
      continue;
    }
    break;
  }
  lista.push_back({positivo, std::move(e)});
  for (auto it = derechos.rbegin(); it != derechos.rend(); ++it) {
    extraer_terminos(std::move(it->expr), it->positivo, lista);
  }
}

// Splits a term into a coefficient and a remainder whose product is the term, so that recolectar
// can match remainders: x / 4 gives 0.25 and x, and -x gives -1 and x. A pure number has the
// remainder 1, and a term with nothing to split the coefficient 1.
Par factor_numerico(Expr e) {
  if (const Valor* v = literal_adim(e)) return {v->magnitud, uno()};
  if (auto* u = std::get_if<ast::Unaria>(&e.v); u && u->op == OpUn::Neg) {
    Par p = factor_numerico(std::move(*u->operando));
    p.coeficiente = p.coeficiente.neg();
    return p;
  }
  if (auto* b = std::get_if<ast::Binaria>(&e.v)) {
    if (b->op == OpBin::Mult) {
      // A product chain, link by link from its first factor up.
      const detail::Cadena cadena(*b, [](const ast::Binaria& siguiente) { return siguiente.op == OpBin::Mult; });
      const auto eslabones = cadena.eslabones();
      Par i = factor_numerico(cadena.inicio());
      // For 2 * x * 3 the pair starts as (2, 1), becomes (2, x) and ends as (6, x). Remainders
      // equal to 1 are left out, otherwise 1 * x would not match a bare x.
      for (auto it = eslabones.rbegin(); it != eslabones.rend(); ++it) {
        Par d = factor_numerico(*(*it)->derecha);
        // A coefficient that overflows is not split off: the product so far stays whole.
        const auto c = i.coeficiente.mult(d.coeficiente);
        if (!c) {
          // The link already contains the factors to its left, so the coefficient restarts at 1;
          // keeping the old one would count it twice. The copy works because the chain's nodes
          // were only read.
          i = {Magnitud::entero(1), Expr{.v = **it}};
        } else if (es_uno(i.resto)) {
          i = {*c, std::move(d.resto)};
        } else if (es_uno(d.resto)) {
          i.coeficiente = *c;
        } else {
          i = {*c, Expr::binaria(std::move(i.resto), std::move(d.resto), OpBin::Mult)};
        }
      }
      return i;
    }
    if (b->op == OpBin::Div) {
      if (const Valor* divisor = literal_adim(*b->derecha)) {
        // Dividing by a literal zero keeps the whole term, and with it the division.
        const auto c = Magnitud::entero(1).div(divisor->magnitud);
        if (c) return {*c, std::move(*b->izquierda)};
      }
    }
  }
  return {Magnitud::entero(1), std::move(e)};
}

// Joins what factor_numerico split: (1, x) gives x, (5, 1) gives 5 and (5, x) gives 5 * x. An
// approximate 1 stays written as a factor.
Expr termino(const Magnitud& c, Expr resto) {
  if (c.es_exacta() && *c.decimal() == magnitud::Decimal::from_i64(1)) return resto;
  if (c.es_exacta() && *c.decimal() == magnitud::Decimal::from_i64(-1)) return negacion(std::move(resto));
  if (es_uno(resto)) return literal(c);
  return Expr::binaria(literal(c), std::move(resto), OpBin::Mult);
}

// For 3 * x + y - x the pairs go from (3, x), (1, y) to (2, x), (1, y), which is written 2 * x +
// y. Terms keep the order in which their remainder first appeared.
Expr recolectar(Expr izquierda, Expr derecha, bool restar) {
  std::vector<Termino> terminos;
  extraer_terminos(std::move(izquierda), true, terminos);
  extraer_terminos(std::move(derecha), !restar, terminos);
  std::vector<Par> pares;
  for (Termino& t : terminos) {
    Par p = factor_numerico(std::move(t.expr));
    if (!t.positivo) p.coeficiente = p.coeficiente.neg();
    bool juntado = false;
    for (Par& q : pares) {
      if (!(q.resto == p.resto)) continue;
      // Coefficients whose sum overflows stay apart rather than vanish.
      if (const auto s = q.coeficiente.suma(p.coeficiente)) {
        q.coeficiente = *s;
        juntado = true;
      }
      // Leaves after the first equal remainder even when the sum overflowed; juntado is then still
      // false and the term gets a pair of its own.
      break;
    }
    if (!juntado) pares.push_back(std::move(p));
  }
  std::optional<Expr> out;
  for (Par& p : pares) {
    // A cancelled term goes only when it cannot fail: x/y - x/y keeps its division as 0 * (x / y).
    if (p.coeficiente.es_cero() && !puede_fallar(p.resto)) continue;
    if (!out) {
      out = termino(p.coeficiente, std::move(p.resto));
    } else if (es_negativo(p.coeficiente)) {
      // After the first term a negative coefficient is turned into a subtraction, so (1, y), (-2,
      // x) reads y - 2 * x and not y + -2 * x.
      out = Expr::binaria(std::move(*out), termino(p.coeficiente.neg(), std::move(p.resto)), OpBin::Resta);
    } else {
      out = Expr::binaria(std::move(*out), termino(p.coeficiente, std::move(p.resto)), OpBin::Suma);
    }
  }
  if (!out) return cero();
  return std::move(*out);
}

// A new Simplificador for each call starts the depth at zero.
error::Resultado<Expr> simplificar(const Expr& expr) {
  Simplificador s;
  return s(expr);
}
}  // namespace vesko_expr::simplificar
