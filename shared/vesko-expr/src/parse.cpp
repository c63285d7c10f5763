/*
 * Turns formula text into an expression tree by recursive descent over the lexer's tokens. Binding
 * grows tighter from conversion through comparacion, suma, producto, unario and potencia down to
 * atomo, which re-enters the chain for parentheses and call arguments. The methods share the
 * cursor pos_: each starts at the current token and, on success, leaves the cursor on the first
 * token it did not use. The first error is handed up unchanged and ends the parse. Nesting is
 * limited through the shared counter anidamiento_.
 */
#include "vesko_expr/parse.hpp"

#include <algorithm>

#include "texto.hpp"
#include "vesko_expr/escalar.hpp"

namespace vesko_expr::parse {
namespace {
using ast::Expr;
using ast::OpBin;
using ast::OpUn;
using error::Esperaba;
using error::Resultado;
using lex::Marcada;
using lex::Tipo;
using magnitud::Magnitud;
using valor::Valor;

constexpr std::string_view kUnaExpresion = "una expresión";
constexpr std::string_view kUnOperando = "un número, un nombre o un paréntesis";
constexpr std::string_view kUnaUnidad = "una unidad después del conector";

bool es_nombre(const Marcada* m, std::initializer_list<std::string_view> nombres) {
  if (m == nullptr || m->token.tipo != Tipo::Nombre) return false;
  return std::find(nombres.begin(), nombres.end(), m->token.nombre) != nombres.end();
}

// These words connect only where conversion asks, after a complete expression; at the start of an
// operand, atomo still reads a as a variable.
bool es_conector(const Marcada* m) {
  if (m == nullptr) return false;
  if (m->token.tipo == Tipo::Flecha) return true;
  return es_nombre(m, {"a", "A", "en", "En", "EN", "to", "TO"});
}

/// Counts one open recursive level for as long as it lives.
class Nivel {
 public:
  explicit Nivel(std::size_t& n) : n_(n) { ++n_; }
  ~Nivel() { --n_; }
  // A copy would lower the counter twice for one increment.
  Nivel(const Nivel&) = delete;
  Nivel& operator=(const Nivel&) = delete;
  bool excedido() const { return n_ > ast::kProfundidadMaxima; }

 private:
  std::size_t& n_;
};

std::unexpected<error::ErrorVesko> demasiado() {
  return std::unexpected<error::ErrorVesko>(error::DemasiadoAnidada{ast::kProfundidadMaxima});
}
}  // namespace

Resultado<Expr> parsear(std::string_view texto) {
  static const unidad::Catalogo kVacio;
  // Qualified because the Catalogo argument also brings unidad::parsear_con into lookup, and it
  // accepts the same arguments, so a bare call would be ambiguous.
  return parse::parsear_con(texto, kVacio);
}

Resultado<Expr> parsear_con(std::string_view texto, const unidad::Catalogo& catalogo) {
  const auto marcas = lex::lexear(texto);
  if (!marcas) return std::unexpected(marcas.error());
  Parser p(texto, *marcas, catalogo);
  auto e = p.conversion();
  if (!e) return e;
  // The grammar stops quietly at a token it has no use for, so leftovers are caught here: "2 3"
  // fails at offset 2.
  if (p.pos() < marcas->size()) return std::unexpected(error::Sobrante{(*marcas)[p.pos()].posicion});
  return e;
}

Resultado<Expr> Parser::conversion() {
  auto e = comparacion();
  if (!e || !es_conector(actual())) return e;
  ++pos_;
  // The target unit is read from the raw text by the unit parser, not from tokens, hence the
  // switch to a byte offset. With no token after the connector, the offset is the text's end and
  // the substring is empty.
  const std::size_t desde = actual() ? actual()->posicion : texto_.size();
  if (detail::recortar(texto_.substr(desde)).empty()) return std::unexpected(Esperaba{texto_.size(), kUnaUnidad});
  auto u = unidad::parsear_con(texto_.substr(desde), catalogo_);
  if (!u) return std::unexpected(u.error());
  // The unit text ran to the end of the input, so the remaining tokens count as used.
  pos_ = marcas_.size();
  return Expr::en(std::move(*u), std::move(*e));
}

Resultado<Expr> Parser::comparacion() {
  // Recursion is counted here and in unario, so a nested parenthesis costs two levels, while
  // repeated signs and chained exponents cost one each. Long chains such as 1+1+1 are built by
  // loops and add no depth.
  const Nivel nivel(anidamiento_);
  if (nivel.excedido()) return demasiado();
  auto izquierda = suma();
  while (izquierda && actual()) {
    OpBin op{};
    switch (actual()->token.tipo) {
      case Tipo::Igual:
        op = OpBin::Igual;
        break;
      case Tipo::Distinto:
        op = OpBin::Distinto;
        break;
      case Tipo::Menor:
        op = OpBin::Menor;
        break;
      case Tipo::MenorIgual:
        op = OpBin::MenorIgual;
        break;
      case Tipo::Mayor:
        op = OpBin::Mayor;
        break;
      case Tipo::MayorIgual:
        op = OpBin::MayorIgual;
        break;
      default:
        return izquierda;
    }
    ++pos_;
    auto derecha = suma();
    if (!derecha) return derecha;
    izquierda = Expr::binaria(std::move(*izquierda), std::move(*derecha), op);
  }
  return izquierda;
}

Resultado<Expr> Parser::suma() {
  auto izquierda = producto();
  while (izquierda && actual() &&
         (actual()->token.tipo == Tipo::Mas || actual()->token.tipo == Tipo::Menos)) {
    const OpBin op = actual()->token.tipo == Tipo::Mas ? OpBin::Suma : OpBin::Resta;
    ++pos_;
    auto derecha = producto();
    if (!derecha) return derecha;
    // Folding into the left operand makes the chain left-associative: 8 - 3 - 2 is (8 - 3) - 2 =
    // 3.
    izquierda = Expr::binaria(std::move(*izquierda), std::move(*derecha), op);
  }
  return izquierda;
}

Resultado<Expr> Parser::producto() {
  auto izquierda = unario();
  while (izquierda && actual()) {
    OpBin op{};
    const Tipo t = actual()->token.tipo;
    if (t == Tipo::Por || es_nombre(actual(), {"de", "of"})) {
      op = OpBin::Mult;
    } else if (t == Tipo::Entre) {
      op = OpBin::Div;
    } else if (t == Tipo::Porciento) {
      op = OpBin::Mod;
    } else {
      break;
    }
    ++pos_;
    auto derecha = unario();
    if (!derecha) return derecha;
    izquierda = Expr::binaria(std::move(*izquierda), std::move(*derecha), op);
  }
  return izquierda;
}

// Signs bind looser than ^, since the operand is parsed down through potencia: -2^2 is -(2^2) =
// -4.
Resultado<Expr> Parser::unario() {
  const Nivel nivel(anidamiento_);
  if (nivel.excedido()) return demasiado();
  const Marcada* m = actual();
  if (m && (m->token.tipo == Tipo::Menos || m->token.tipo == Tipo::Mas)) {
    const OpUn op = m->token.tipo == Tipo::Menos ? OpUn::Neg : OpUn::Pos;
    ++pos_;
    auto operando = unario();
    if (!operando) return operando;
    return Expr::unaria(std::move(*operando), op);
  }
  return potencia();
}

// The order of suffixes matters: the unit comes first, so in 3 m^2 the exponent belongs to the
// metre, then the percent sign, then the power. The exponent goes through unario, which allows
// 2^-1 and makes powers right-associative: 2^3^2 is 2^9 = 512.
Resultado<Expr> Parser::potencia() {
  auto base = atomo();
  if (!base) return base;
  base = sufijo_unidad(std::move(*base));
  if (!base) return base;
  if (actual() && actual()->token.tipo == Tipo::Porciento) {
    const Marcada* tras = en(pos_ + 1);
    // The % is a remainder only if the next token can start an unsigned operand: 7 % 3 is a
    // remainder, while 20% de 50 and 10% - 3 hold percentages.
    const bool resto =
        tras && (tras->token.tipo == Tipo::Numero || tras->token.tipo == Tipo::AbreParentesis ||
                 (tras->token.tipo == Tipo::Nombre &&
                  !es_nombre(tras, {"a", "A", "de", "of", "en", "to", "De", "En", "To", "EN", "TO"})));
    if (!resto) {
      ++pos_;
      base = Expr::unaria(std::move(*base), OpUn::Porcentaje);
    }
  }
  if (actual() && actual()->token.tipo == Tipo::Potencia) {
    ++pos_;
    auto exponente = unario();
    if (!exponente) return exponente;
    return Expr::binaria(std::move(*base), std::move(*exponente), OpBin::Pot);
  }
  return base;
}

Resultado<Expr> Parser::atomo() {
  const Marcada* m = actual();
  if (m == nullptr) return std::unexpected(Esperaba{texto_.size(), kUnaExpresion});
  switch (m->token.tipo) {
    case Tipo::Numero:
      ++pos_;
      return Expr::numero(Valor::numero(Magnitud::exacta(m->token.numero)));
    case Tipo::AbreParentesis: {
      ++pos_;
      auto dentro = comparacion();
      if (!dentro) return dentro;
      if (!actual() || actual()->token.tipo != Tipo::CierraParentesis) {
        return std::unexpected(error::ParentesisSinCerrar{m->posicion});
      }
      ++pos_;
      return dentro;
    }
    case Tipo::Nombre: {
      const Marcada* tras = en(pos_ + 1);
      if (tras && tras->token.tipo == Tipo::AbreParentesis) {
        const auto nombre = escalar::canonico(m->token.nombre);
        if (!nombre) return std::unexpected(error::FuncionDesconocida{m->token.nombre});
        pos_ += 2;
        return argumentos(std::string(*nombre), m->posicion);
      }
      ++pos_;
      // Constants win over variables, so a variable with such a name cannot be reached from a
      // formula. They are doubles, hence approximate.
      if (const auto c = escalar::constante(m->token.nombre)) {
        return Expr::numero(Valor::numero(Magnitud::aproximada(*c)));
      }
      return Expr::variable(m->token.nombre);
    }
    default:
      return std::unexpected(Esperaba{m->posicion, kUnOperando});
  }
}

// Expects the cursor just past the opening parenthesis. An empty list is accepted and the number
// of arguments is not checked here, but a comma must be followed by another argument.
Resultado<Expr> Parser::argumentos(std::string nombre, std::size_t posicion_nombre) {
  std::vector<Expr> args;
  if (actual() && actual()->token.tipo == Tipo::CierraParentesis) {
    ++pos_;
    return Expr::llamada(std::move(nombre), std::move(args));
  }
  while (true) {
    auto a = conversion();
    if (!a) return a;
    args.push_back(std::move(*a));
    const Marcada* m = actual();
    if (m && m->token.tipo == Tipo::Coma) {
      ++pos_;
      continue;
    }
    if (m && m->token.tipo == Tipo::CierraParentesis) {
      ++pos_;
      return Expr::llamada(std::move(nombre), std::move(args));
    }
    // Reached at the end of the input and also on a stray token, as in f(1 2); the error points at
    // the function's name.
    return std::unexpected(error::ParentesisSinCerrar{posicion_nombre});
  }
}

bool Parser::es_unidad(const Marcada* m) const {
  if (m == nullptr || m->token.tipo != Tipo::Nombre) return false;
  return unidad::buscar(m->token.nombre).has_value() || catalogo_.propia(m->token.nombre) != nullptr;
}

Resultado<Expr> Parser::sufijo_unidad(Expr operando) {
  if (!es_unidad(actual())) {
    // A plain word right after a number stands where its unit would (60 mph): naming it as an
    // unknown unit says more than a leftover token. Words the grammar reads there, constants and
    // calls keep their meaning.
    const Marcada* m = actual();
    const bool tras_numero = pos_ > 0 && marcas_[pos_ - 1].token.tipo == Tipo::Numero;
    const Marcada* tras = en(pos_ + 1);
    if (tras_numero && m && m->token.tipo == Tipo::Nombre && !es_conector(m) && !es_nombre(m, {"de", "of"}) &&
        !escalar::constante(m->token.nombre) && !(tras && tras->token.tipo == Tipo::AbreParentesis)) {
      return std::unexpected(error::UnidadDesconocida{m->token.nombre});
    }
    return operando;
  }
  std::string texto;
  // i scouts ahead while pos_ stays put, so giving up on the unit needs no rewind.
  std::size_t i = pos_;
  while (true) {
    texto += en(i)->token.nombre;
    ++i;
    // An exponent is part of the unit only when it is a plain 32-bit integer.
    if (en(i) && en(i)->token.tipo == Tipo::Potencia) {
      std::size_t j = i + 1;
      const bool menos = en(j) && en(j)->token.tipo == Tipo::Menos;
      if (menos) ++j;
      if (en(j) && en(j)->token.tipo == Tipo::Numero) {
        // With an exponent such as 2.5, i stays on the ^, which potencia then applies to the whole
        // quantity.
        if (const auto n = Magnitud::exacta(en(j)->token.numero).entero_exacto()) {
          texto += menos ? "^-" : "^";
          texto += std::to_string(*n);
          i = j + 1;
        }
      }
    }
    const Marcada* sep = en(i);
    // A * or / joins the unit only when another unit follows: 10 km / h takes it in, while 10 km /
    // 2 leaves the division to producto.
    if (sep && (sep->token.tipo == Tipo::Por || sep->token.tipo == Tipo::Entre) && es_unidad(en(i + 1))) {
      texto += sep->token.tipo == Tipo::Por ? "*" : "/";
      ++i;
      continue;
    }
    break;
  }
  auto u = unidad::parsear_con(texto, catalogo_);
  if (!u) return operando;
  pos_ = i;
  const Valor* lit = operando.literal();
  if (lit && lit->dimension.es_adimensional()) {
    auto v = Valor::con_unidad(lit->magnitud, std::move(*u));
    if (!v) return std::unexpected(v.error());
    return Expr::numero(std::move(*v));
  }
  // Anything but a dimensionless literal is multiplied by one of the unit: (2 + 3) km becomes (2 +
  // 3) * 1 km.
  auto uno = Valor::con_unidad(Magnitud::entero(1), std::move(*u));
  if (!uno) return std::unexpected(uno.error());
  return Expr::binaria(std::move(operando), Expr::numero(std::move(*uno)), OpBin::Mult);
}
}  // namespace vesko_expr::parse
