#include "vesko_expr/ast.hpp"

#include <algorithm>

namespace vesko_expr::ast {
Caja::Caja() : p_(std::make_unique<Expr>()) {}
Caja::Caja(Expr e) : p_(std::make_unique<Expr>(std::move(e))) {}
Caja::Caja(const Caja& otra) : p_(std::make_unique<Expr>(*otra.p_)) {}
Caja& Caja::operator=(const Caja& otra) {
  if (this != &otra) p_ = std::make_unique<Expr>(*otra.p_);
  return *this;
}
Caja::~Caja() = default;

bool operator==(const Caja& a, const Caja& b) { return *a.p_ == *b.p_; }

bool operator==(const Llamada& a, const Llamada& b) {
  return a.nombre == b.nombre && a.argumentos == b.argumentos;
}

namespace {
template <typename F>
void por_hijos(const Expr& e, F&& f) {
  if (const auto* u = std::get_if<Unaria>(&e.v)) {
    f(*u->operando);
  } else if (const auto* b = std::get_if<Binaria>(&e.v)) {
    f(*b->izquierda);
    f(*b->derecha);
  } else if (const auto* l = std::get_if<Llamada>(&e.v)) {
    for (const Expr& a : l->argumentos) f(a);
  } else if (const auto* en = std::get_if<En>(&e.v)) {
    f(*en->expr);
  }
}
}  // namespace

void Expr::juntar_variables(std::vector<std::string>& nombres) const {
  if (const auto* var = std::get_if<Variable>(&v)) {
    if (std::find(nombres.begin(), nombres.end(), var->nombre) == nombres.end()) nombres.push_back(var->nombre);
    return;
  }
  por_hijos(*this, [&](const Expr& hijo) { hijo.juntar_variables(nombres); });
}

std::vector<std::string> Expr::variables_libres() const {
  std::vector<std::string> out;
  juntar_variables(out);
  return out;
}

bool Expr::es_constante() const {
  if (std::holds_alternative<Variable>(v)) return false;
  bool constante = true;
  por_hijos(*this, [&](const Expr& hijo) { constante = constante && hijo.es_constante(); });
  return constante;
}

std::size_t Expr::tamano() const {
  std::size_t n = 1;
  por_hijos(*this, [&](const Expr& hijo) { n += hijo.tamano(); });
  return n;
}

std::size_t Expr::profundidad() const {
  std::size_t p = 0;
  por_hijos(*this, [&](const Expr& hijo) { p = std::max(p, hijo.profundidad()); });
  return p + 1;
}
}  // namespace vesko_expr::ast
