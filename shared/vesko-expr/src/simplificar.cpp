#include "vesko_expr/simplificar.hpp"

#include "vesko_expr/eval.hpp"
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
  auto v = eval::evaluar(nodo, eval::SinVariables{});
  if (!v) return std::nullopt;
  return std::move(*v);
}

bool es_negativo(const Magnitud& m) {
  const auto o = m.comparar(Magnitud::entero(0));
  return o && *o < 0;
}

class Simplificador {
 public:
  error::Resultado<Expr> operator()(const Expr& e) {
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
        if (!std::get<ast::Unaria>(nodo.v).operando->literal()) return nodo;
        if (auto v = plegar(nodo)) return Expr::numero(std::move(*v));
        return nodo;
      }
      case OpUn::Neg:
        if (const Valor* v = x->literal()) return Expr::numero(v->neg());
        if (auto* dentro = std::get_if<ast::Unaria>(&x->v); dentro && dentro->op == OpUn::Neg) {
          return std::move(*dentro->operando);
        }
        return negacion(std::move(*x));
    }
    return x;
  }

  error::Resultado<Expr> nodo_(const ast::Binaria& b) {
    auto izq = (*this)(*b.izquierda);
    if (!izq) return izq;
    auto der = (*this)(*b.derecha);
    if (!der) return der;
    Expr i = std::move(*izq), d = std::move(*der);
    if (i.literal() && d.literal()) {
      Expr nodo = Expr::binaria(i, d, b.op);
      if (auto v = plegar(nodo)) return plegado(std::move(*v));
    }
    switch (b.op) {
      case OpBin::Suma:
        if (es_cero(i)) return d;
        if (es_cero(d)) return i;
        return recolectar(std::move(i), std::move(d), false);
      case OpBin::Resta:
        if (es_cero(d)) return i;
        if (es_cero(i)) return negacion(std::move(d));
        return recolectar(std::move(i), std::move(d), true);
      case OpBin::Mult:
        if ((es_cero(i) && !puede_fallar(d)) || (es_cero(d) && !puede_fallar(i))) return cero();
        if (es_uno(i)) return d;
        if (es_uno(d)) return i;
        if (es_menos_uno_adim(i)) return negacion(std::move(d));
        if (es_menos_uno_adim(d)) return negacion(std::move(i));
        break;
      case OpBin::Div:
        // 0 / x and x / x keep their division: at x = 0 the formula has no value.
        if (es_uno(d)) return i;
        break;
      case OpBin::Pot:
        if (es_uno(d)) return i;
        if (es_cero(d) && !puede_fallar(i)) return uno();
        if (es_uno(i) && !puede_fallar(d)) return uno();
        break;
      default:
        break;
    }
    return Expr::binaria(std::move(i), std::move(d), b.op);
  }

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

bool puede_fallar(const Expr& e) {
  if (std::holds_alternative<ast::Llamada>(e.v) || std::holds_alternative<ast::En>(e.v)) return true;
  if (const auto* u = std::get_if<ast::Unaria>(&e.v)) return puede_fallar(*u->operando);
  if (const auto* b = std::get_if<ast::Binaria>(&e.v)) {
    if (b->op == OpBin::Div || b->op == OpBin::Mod || b->op == OpBin::Pot) return true;
    return puede_fallar(*b->izquierda) || puede_fallar(*b->derecha);
  }
  return false;
}

void extraer_terminos(Expr e, bool positivo, std::vector<Termino>& lista) {
  if (auto* u = std::get_if<ast::Unaria>(&e.v); u && u->op == OpUn::Neg) {
    extraer_terminos(std::move(*u->operando), !positivo, lista);
    return;
  }
  if (auto* b = std::get_if<ast::Binaria>(&e.v); b && (b->op == OpBin::Suma || b->op == OpBin::Resta)) {
    const bool resta = b->op == OpBin::Resta;
    extraer_terminos(std::move(*b->izquierda), positivo, lista);
    extraer_terminos(std::move(*b->derecha), resta ? !positivo : positivo, lista);
    return;
  }
  lista.push_back({positivo, std::move(e)});
}

Par factor_numerico(Expr e) {
  if (const Valor* v = literal_adim(e)) return {v->magnitud, uno()};
  if (auto* u = std::get_if<ast::Unaria>(&e.v); u && u->op == OpUn::Neg) {
    Par p = factor_numerico(std::move(*u->operando));
    p.coeficiente = p.coeficiente.neg();
    return p;
  }
  if (auto* b = std::get_if<ast::Binaria>(&e.v)) {
    if (b->op == OpBin::Mult) {
      Par i = factor_numerico(*b->izquierda);
      Par d = factor_numerico(*b->derecha);
      // A coefficient that overflows is not split off: the term stays whole.
      const auto c = i.coeficiente.mult(d.coeficiente);
      if (!c) return {Magnitud::entero(1), std::move(e)};
      if (es_uno(i.resto)) return {*c, std::move(d.resto)};
      if (es_uno(d.resto)) return {*c, std::move(i.resto)};
      return {*c, Expr::binaria(std::move(i.resto), std::move(d.resto), OpBin::Mult)};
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

Expr termino(const Magnitud& c, Expr resto) {
  if (c.es_exacta() && *c.decimal() == magnitud::Decimal::from_i64(1)) return resto;
  if (c.es_exacta() && *c.decimal() == magnitud::Decimal::from_i64(-1)) return negacion(std::move(resto));
  if (es_uno(resto)) return literal(c);
  return Expr::binaria(literal(c), std::move(resto), OpBin::Mult);
}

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
      out = Expr::binaria(std::move(*out), termino(p.coeficiente.neg(), std::move(p.resto)), OpBin::Resta);
    } else {
      out = Expr::binaria(std::move(*out), termino(p.coeficiente, std::move(p.resto)), OpBin::Suma);
    }
  }
  if (!out) return cero();
  return std::move(*out);
}

error::Resultado<Expr> simplificar(const Expr& expr) {
  Simplificador s;
  return s(expr);
}
}  // namespace vesko_expr::simplificar
