/*
 * Differentiates an expression tree symbolically with respect to one variable. Each node is
 * dispatched by its kind, the derivatives of its operands are obtained first where the rule needs
 * them, and the rule joins them with copies of the operands into a new tree. Left-leaning operator
 * chains are climbed in a loop, while other children recurse under a shared depth counter. The
 * first error ends the derivation and is returned in place of a tree. The result is not
 * simplified.
 */
#include "vesko_expr/derivar.hpp"

#include "cadena.hpp"
#include "profundidad.hpp"

namespace vesko_expr::derivar {
namespace {
using ast::Expr;
using ast::OpBin;
using ast::OpUn;
using error::Resultado;
using magnitud::Magnitud;

Expr n(std::int64_t v) { return Expr::numero(valor::Valor::numero(Magnitud::entero(v))); }
Expr neg(Expr e) { return Expr::unaria(std::move(e), OpUn::Neg); }

// Serves a single derivation: the depth and the count of copied nodes carry over from one subtree
// to the next and are never reset. The variable's name is held as a view, so its text must outlive
// the object.
class Derivador {
 public:
  explicit Derivador(std::string_view variable) : x_(variable) {}

  Resultado<Expr> operator()(const Expr& e) {
    // Subtrees must be derived through this operator and not through nodo_ directly, because the
    // nesting counter is passed on here.
    return detail::un_nivel_mas<Resultado<Expr>>(
        profundidad_, [&] { return std::visit([this](const auto& nodo) { return nodo_(nodo); }, e.v); });
  }

 private:
  Resultado<Expr> nodo_(const ast::Numero&) { return n(0); }
  Resultado<Expr> nodo_(const ast::Variable& v) { return n(v.nombre == x_ ? 1 : 0); }

  Resultado<Expr> nodo_(const ast::Unaria& u) {
    auto d = (*this)(*u.operando);
    if (!d) return d;
    switch (u.op) {
      case OpUn::Neg:
        return neg(std::move(*d));
      case OpUn::Pos:
        return d;
      // u% is u / 100, so the derivative is divided by 100 too.
      case OpUn::Porcentaje:
        return div(std::move(*d), n(100));
    }
    return d;
  }

  /// Link by link up the chain, each link's D(u) being the derivative built so far. A comparison
  /// has the derivative 0 whatever its operands, so the chain stops at one.
  Resultado<Expr> nodo_(const ast::Binaria& raiz) {
    if (ast::es_comparacion(raiz.op)) return n(0);
    // The predicate is not asked about the root, hence the test above. A comparison met further
    // down becomes the start of the chain and contributes 0.
    const detail::Cadena c(raiz, [](const ast::Binaria& b) { return !ast::es_comparacion(b.op); });
    const auto eslabones = c.eslabones();
    auto d = (*this)(c.inicio());
    // The links come top first, so they are taken in reverse: for a - b + c, D(a) becomes D(a) -
    // D(b) and then (D(a) - D(b)) + D(c). The loop ends at the first error.
    for (auto it = eslabones.rbegin(); d && it != eslabones.rend(); ++it) d = eslabon(**it, std::move(*d));
    return d;
  }

  Resultado<Expr> eslabon(const ast::Binaria& b, Expr du) {
    const Expr& u = *b.izquierda;
    const Expr& v = *b.derecha;
    // Every rule but the sum's copies its operands, so a long product chain would grow a derivative
    // as large as the square of its length: past a budget of copied nodes it is refused.
    if (b.op != OpBin::Suma && b.op != OpBin::Resta) {
      // Counted before anything is copied. In a product of n single-leaf factors the link with k
      // factors on its left adds 2k nodes, n(n - 1) in total: 500 factors count 249500 and pass,
      // 501 count 250500 and are refused.
      copiados_ += u.tamano() + v.tamano();
      if (copiados_ > kMaxCopiados) return std::unexpected(error::Desbordamiento{});
    }
    // Handled before D(v) is built, since potencia derives the exponent only when the variable
    // occurs in it.
    if (b.op == OpBin::Pot) return potencia(u, v, std::move(du));
    auto dv = (*this)(v);
    if (!dv) return dv;
    switch (b.op) {
      case OpBin::Suma:
        return suma(std::move(du), std::move(*dv));
      case OpBin::Resta:
        return resta(std::move(du), std::move(*dv));
      case OpBin::Mult:
        return suma(mult(std::move(du), v), mult(u, std::move(*dv)));
      case OpBin::Div:
        return div(resta(mult(std::move(du), v), mult(u, std::move(*dv))), pot(v, n(2)));
      // The remainder rule. Powers have returned above and comparisons never become links, but a
      // new operator without a case of its own would land here.
      default:
        // u % v = u - v·trunc(u/v), and trunc(t) = signo(t)·piso(abs(t)): away from the jumps
        // the derivative is D(u) - D(v)·trunc(u/v).
        return resta(std::move(du), mult(std::move(*dv), truncado(div(u, v))));
    }
  }

  // Rounds towards zero: -3.5 gives -1 · 3 = -3, where piso alone would give -4.
  static Expr truncado(Expr t) { return mult(llama("signo", {t}), llama("piso", {llama("abs", {t})})); }

  /// D(u ^ v), given D(u).
  Resultado<Expr> potencia(const Expr& u, const Expr& v, Expr du) {
    // A fixed exponent needs no logarithm, so the rule also serves a negative base: x^3 gives 3 ·
    // x^(3 - 1) · 1.
    if (!depende(v, x_)) return mult(mult(v, pot(u, resta(v, n(1)))), std::move(du));
    auto dv = (*this)(v);
    if (!dv) return dv;
    // Both parts vary: x^x gives x^x · (1 · ln(x) + x · 1 / x).
    if (depende(u, x_)) {
      return mult(pot(u, v), suma(mult(std::move(*dv), llama("ln", {u})), div(mult(v, std::move(du)), u)));
    }
    // Only the exponent varies, so D(u) is dropped: 2^x gives 2^x · ln(2) · 1.
    return mult(mult(pot(u, v), llama("ln", {u})), std::move(*dv));
  }

  Resultado<Expr> nodo_(const ast::Llamada& c) {
    const std::string& f = c.nombre;
    const auto& args = c.argumentos;
    const auto aridad = [&](std::string_view esperados) {
      return std::unexpected(error::Aridad{f, esperados, args.size()});
    };
    if (f == "signo" || f == "piso" || f == "techo" || f == "redondear") {
      // Steps: the derivative is zero wherever it exists.
      if (args.empty()) return aridad(f == "redondear" ? "1 o 2" : "1");
      return n(0);
    }
    if (f == "min" || f == "max") return extremo(c);
    if (f == "atan2" || f == "mod") {
      if (args.size() < 2) return aridad("2");
      // Rewritten as the % operator so that both spellings share one rule. The temporary node
      // lives until the call returns, which covers the pointers the chain keeps into it.
      if (f == "mod") return nodo_(ast::Binaria{args[0], args[1], OpBin::Mod});
      // d atan2(y, x) = (x·D(y) - y·D(x)) / (x^2 + y^2)
      auto dy = (*this)(args[0]);
      if (!dy) return dy;
      auto dx = (*this)(args[1]);
      if (!dx) return dx;
      return div(resta(mult(args[1], std::move(*dy)), mult(args[0], std::move(*dx))),
                 suma(pot(args[1], n(2)), pot(args[0], n(2))));
    }
    if (args.empty()) {
      if (f == "log") return aridad("1 o 2");
      return std::unexpected(error::Aridad{f, "1", 0});
    }
    const Expr& u = args[0];
    auto du_r = (*this)(u);
    if (!du_r) return du_r;
    Expr du = std::move(*du_r);
    const auto copia = [&] { return args; };
    // From here on each rule is the outer derivative at u times D(u): sin(x^2) gives cos(x^2)
    // times the derivative of x^2.
    if (f == "sin") return mult(llama("cos", copia()), std::move(du));
    if (f == "cos") return mult(n(-1), mult(llama("sin", copia()), std::move(du)));
    if (f == "tan") return div(std::move(du), pot(llama("cos", copia()), n(2)));
    if (f == "asin") return div(std::move(du), llama("sqrt", {resta(n(1), pot(u, n(2)))}));
    if (f == "acos") return mult(n(-1), div(std::move(du), llama("sqrt", {resta(n(1), pot(u, n(2)))})));
    if (f == "atan") return div(std::move(du), suma(n(1), pot(u, n(2))));
    if (f == "sinh") return mult(llama("cosh", copia()), std::move(du));
    if (f == "cosh") return mult(llama("sinh", copia()), std::move(du));
    if (f == "tanh") return div(std::move(du), pot(llama("cosh", copia()), n(2)));
    if (f == "exp") return mult(llama("exp", copia()), std::move(du));
    if (f == "ln") return div(std::move(du), u);
    if (f == "log10" || (f == "log" && args.size() == 1))
      return div(std::move(du), mult(u, llama("ln", {n(10)})));
    if (f == "log") {
      const Expr& base = args[1];
      // With a fixed base ln(base) is a constant, so the quotient rule below is not needed.
      if (!depende(base, x_)) return div(std::move(du), mult(u, llama("ln", {base})));
      // log_b(u) = ln(u) / ln(b)
      auto db = (*this)(base);
      if (!db) return db;
      Expr ln_u = llama("ln", {u});
      Expr ln_b = llama("ln", {base});
      return div(resta(mult(div(std::move(du), u), ln_b), mult(ln_u, div(std::move(*db), base))),
                 pot(ln_b, n(2)));
    }
    if (f == "log2") return div(std::move(du), mult(u, llama("ln", {n(2)})));
    if (f == "sqrt") return div(std::move(du), mult(n(2), llama("sqrt", copia())));
    // The cube root's own square, not u^(2/3), so that negative u keeps its derivative.
    if (f == "cbrt") return div(std::move(du), mult(n(3), pot(llama("cbrt", copia()), n(2))));
    if (f == "abs") return mult(llama("signo", copia()), std::move(du));
    return std::unexpected(error::FuncionDesconocida{f});
  }

  /// max(a, b, …) keeps the earlier argument on ties; away from the switches the derivative is
  /// that of the chosen argument: D(max(m, c)) = (m >= c)·D(m) + (m < c)·D(c) with m the choice so far.
  Resultado<Expr> extremo(const ast::Llamada& c) {
    if (c.argumentos.empty()) return std::unexpected(error::Aridad{c.nombre, "al menos 1", 0});
    const bool maximo = c.nombre == "max";
    auto d = (*this)(c.argumentos[0]);
    if (!d) return d;
    Expr elegido = c.argumentos[0];
    for (std::size_t i = 1; i < c.argumentos.size(); ++i) {
      const Expr& siguiente = c.argumentos[i];
      auto ds = (*this)(siguiente);
      if (!ds) return ds;
      // The two tests are complementary, so one term counts at a time and a tie goes to the
      // earlier argument: max(x, 3) gives (x >= 3) · 1 + (x < 3) · 0, which is 1 at x = 3.
      const OpBin queda = maximo ? OpBin::MayorIgual : OpBin::MenorIgual;
      const OpBin cambia = maximo ? OpBin::Menor : OpBin::Mayor;
      *d = suma(mult(Expr::binaria(elegido, siguiente, queda), std::move(*d)),
                mult(Expr::binaria(elegido, siguiente, cambia), std::move(*ds)));
      // The choice so far is written as a call on the first i + 1 arguments, so in max(a, b, c)
      // the argument c is compared with max(a, b).
      std::vector<Expr> hasta(c.argumentos.begin(),
                              c.argumentos.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      elegido = llama(c.nombre, std::move(hasta));
    }
    return d;
  }

  // A conversion changes the unit shown and not the base number, so the derivative is that of the
  // inner expression and carries no conversion.
  Resultado<Expr> nodo_(const ast::En& en) { return (*this)(*en.expr); }

  /// Operand nodes the rules of one derivation may copy.
  static constexpr std::size_t kMaxCopiados = 250'000;

  std::string_view x_;
  std::size_t profundidad_ = 0;
  std::size_t copiados_ = 0;
};
}  // namespace

// These builders fold nothing: the derivative of x * x stays 1 · x + x · 1.
Expr suma(Expr a, Expr b) { return Expr::binaria(std::move(a), std::move(b), OpBin::Suma); }
Expr resta(Expr a, Expr b) { return Expr::binaria(std::move(a), std::move(b), OpBin::Resta); }
Expr mult(Expr a, Expr b) { return Expr::binaria(std::move(a), std::move(b), OpBin::Mult); }
Expr div(Expr a, Expr b) { return Expr::binaria(std::move(a), std::move(b), OpBin::Div); }
Expr pot(Expr a, Expr b) { return Expr::binaria(std::move(a), std::move(b), OpBin::Pot); }
Expr llama(std::string_view nombre, std::vector<Expr> argumentos) {
  return Expr::llamada(std::string(nombre), std::move(argumentos));
}

// Looks at the text of the tree and not at its value: x - x depends on x.
bool depende(const Expr& e, std::string_view variable) {
  return e.alguno([&](const Expr& n) {
    const auto* v = std::get_if<ast::Variable>(&n.v);
    return v != nullptr && v->nombre == variable;
  });
}

Resultado<Expr> derivar(const Expr& expr, std::string_view variable) {
  Derivador d(variable);
  return d(expr);
}

// One derivative per name, in the order given, each with its own copy budget. A single failure
// discards those already built, and an empty list gives an empty result without looking at the
// expression.
Resultado<std::vector<Expr>> gradiente(const Expr& expr, std::span<const std::string> variables) {
  std::vector<Expr> out;
  for (const std::string& v : variables) {
    auto d = derivar(expr, v);
    if (!d) return std::unexpected(d.error());
    out.push_back(std::move(*d));
  }
  return out;
}
}  // namespace vesko_expr::derivar
