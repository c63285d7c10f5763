#include "vesko_expr/render.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "vesko_expr/escalar.hpp"
#include "cadena.hpp"
#include "profundidad.hpp"

namespace vesko_expr::render {
namespace {
using ast::Expr;
using ast::OpBin;
using ast::OpUn;

std::uint8_t nivel(OpBin op) {
  switch (op) {
    case OpBin::Suma:
    case OpBin::Resta:
      return 2;
    case OpBin::Mult:
    case OpBin::Div:
    case OpBin::Mod:
      return 3;
    case OpBin::Pot:
      return 5;
    default:
      return 1;
  }
}

std::string_view simbolo(OpBin op) {
  static constexpr std::string_view kSimbolos[] = {"+", "-",  "*", "/",  "%", "^",
                                                   "=", "<>", "<", "<=", ">", ">="};
  return kSimbolos[static_cast<std::size_t>(op)];
}

/// The name of the constant a double literal holds, so that it reads back as the same double.
std::string_view nombre_de_constante(const valor::Valor& v) {
  if (v.magnitud.es_exacta() || v.unidad || !v.dimension.es_adimensional()) return {};
  const double x = v.magnitud.a_f64();
  for (const std::string_view n : {"pi", "tau", "phi"}) {
    if (escalar::constante(n) == x) return n;
  }
  return {};
}

/// A literal whose text ends in a unit name: a following `*`, `/` or `^` would join the unit.
bool lleva_unidad(const valor::Valor& v) {
  return nombre_de_constante(v).empty() && valor::to_string(v).find(' ') != std::string::npos;
}

/// Words after a `%` that make it a percent sign instead of the remainder.
bool es_palabra_de_porcentaje(std::string_view w) {
  for (const std::string_view p : {"a", "A", "de", "of", "en", "to", "De", "En", "To", "EN", "TO"}) {
    if (w == p) return true;
  }
  return false;
}

class Escritor {
 public:
  error::Resultado<void> operator()(const Expr& e, std::uint8_t l, std::string& out) {
    return detail::un_nivel_mas<error::Resultado<void>>(
        profundidad_, [&] { return std::visit([&](const auto& nodo) { return nodo_(nodo, l, out); }, e.v); });
  }

  /// Whether the text of `e` at level `l` ends with a literal that carries a unit, unclosed.
  static bool termina_en_unidad(const Expr& e, std::uint8_t l) {
    if (const valor::Valor* v = e.literal()) return lleva_unidad(*v);
    if (const auto* u = std::get_if<ast::Unaria>(&e.v)) {
      if (u->op == OpUn::Porcentaje || l > 4) return false;
      return termina_en_unidad(*u->operando, 4);
    }
    if (const auto* b = std::get_if<ast::Binaria>(&e.v)) {
      const std::uint8_t p = nivel(b->op);
      if (p < l) return false;
      return termina_en_unidad(*b->derecha, b->op == OpBin::Pot ? 5 : static_cast<std::uint8_t>(p + 1));
    }
    return false;
  }

 private:
  error::Resultado<void> entre_parentesis(const Expr& e, std::uint8_t l, std::string& out) {
    out += '(';
    auto r = (*this)(e, l, out);
    out += ')';
    return r;
  }

  error::Resultado<void> nodo_(const ast::Numero& n, std::uint8_t l, std::string& out) {
    if (const auto c = nombre_de_constante(n.valor); !c.empty()) {
      out += c;
      return {};
    }
    const std::string texto = valor::to_string(n.valor);
    // A negative literal as the base of a power would lose its sign to the power.
    const bool cerrar = texto.front() == '-' && l > 4;
    if (cerrar) out += '(';
    out += texto;
    if (cerrar) out += ')';
    return {};
  }

  error::Resultado<void> nodo_(const ast::Variable& v, std::uint8_t, std::string& out) {
    out += v.nombre;
    return {};
  }

  error::Resultado<void> nodo_(const ast::Unaria& u, std::uint8_t l, std::string& out) {
    if (u.op == OpUn::Porcentaje) {
      // A percent of a percent reads back only with parentheses: "x%%" is not a formula.
      const auto* dentro = std::get_if<ast::Unaria>(&u.operando->v);
      auto r = dentro && dentro->op == OpUn::Porcentaje ? entre_parentesis(*u.operando, 0, out)
                                                        : (*this)(*u.operando, 6, out);
      out += '%';
      return r;
    }
    const bool abre = l > 4;
    if (abre) out += '(';
    out += u.op == OpUn::Neg ? '-' : '+';
    auto r = (*this)(*u.operando, 4, out);
    if (abre) out += ')';
    return r;
  }

  error::Resultado<void> nodo_(const ast::Binaria& raiz, std::uint8_t l, std::string& out) {
    // Down the chain each link opens what it needs before its left operand; back up, each closes
    // its left operand and writes its operator and right operand.
    struct Paso {
      bool abre = false;     // the link stands in parentheses
      bool absorbe = false;  // its left operand does, lest a unit take in the operator
    };
    const detail::Cadena c(raiz);
    const auto eslabones = c.eslabones();
    std::vector<Paso> pasos;
    pasos.reserve(eslabones.size());
    for (const ast::Binaria* b : eslabones) {
      const std::uint8_t p = nivel(b->op);
      const std::uint8_t nivel_izq = b->op == OpBin::Pot ? 6 : p;
      const Paso paso{.abre = p < l,
                      .absorbe = (b->op == OpBin::Mult || b->op == OpBin::Div || b->op == OpBin::Pot) &&
                                 termina_en_unidad(*b->izquierda, nivel_izq)};
      if (paso.abre) out += '(';
      if (paso.absorbe) out += '(';
      pasos.push_back(paso);
      l = paso.absorbe ? 0 : nivel_izq;
    }
    auto r = (*this)(c.inicio(), l, out);
    for (std::size_t i = eslabones.size(); r && i-- > 0;) {
      const ast::Binaria& b = *eslabones[i];
      if (pasos[i].absorbe) out += ')';
      if (b.op == OpBin::Pot) {
        out += '^';
        r = (*this)(*b.derecha, 5, out);
      } else {
        out += ' ';
        out += simbolo(b.op);
        out += ' ';
        r = b.op == OpBin::Mod ? resto_derecho(*b.derecha, out)
                               : (*this)(*b.derecha, static_cast<std::uint8_t>(nivel(b.op) + 1), out);
      }
      if (pasos[i].abre) out += ')';
    }
    return r;
  }

  /// After `%` a sign or a connector word would turn the remainder into a percent sign.
  error::Resultado<void> resto_derecho(const Expr& e, std::string& out) {
    std::string texto;
    auto r = (*this)(e, 4, texto);
    if (!r) return r;
    const std::size_t fin = texto.find_first_of(" ()^*/%+-,<>=");
    const bool cambia = texto.front() == '-' || texto.front() == '+' ||
                        es_palabra_de_porcentaje(std::string_view(texto).substr(0, fin));
    if (cambia) out += '(';
    out += texto;
    if (cambia) out += ')';
    return {};
  }

  error::Resultado<void> nodo_(const ast::Llamada& c, std::uint8_t, std::string& out) {
    out += c.nombre;
    out += '(';
    for (std::size_t i = 0; i < c.argumentos.size(); ++i) {
      if (i > 0) out += ", ";
      if (auto r = (*this)(c.argumentos[i], 0, out); !r) return r;
    }
    out += ')';
    return {};
  }

  error::Resultado<void> nodo_(const ast::En& en, std::uint8_t l, std::string& out) {
    if (l > 0) out += '(';
    auto r = (*this)(*en.expr, 1, out);
    out += " en ";
    out += en.unidad.simbolo;
    if (l > 0) out += ')';
    return r;
  }

  std::size_t profundidad_ = 0;
};
}  // namespace

error::Resultado<void> escribir(const ast::Expr& expr, std::uint8_t contexto, std::string& salida) {
  Escritor e;
  return e(expr, contexto, salida);
}

error::Resultado<std::string> render(const ast::Expr& expr) {
  std::string out;
  if (auto r = escribir(expr, 0, out); !r) return std::unexpected(r.error());
  return out;
}
}  // namespace vesko_expr::render
