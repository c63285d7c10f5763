/*
 * Gives expression trees value semantics and the walks that inspect them. A Caja owns one node
 * through a unique_ptr; copying, comparing and freeing go down the left operands of binary nodes
 * in loops, because a sum such as 1 + 2 + 3 nests there as deep as it is long. Right operands and
 * other children still recurse. The queries on a tree share one preorder search and differ only in
 * the predicate they hand it.
 */
#include "vesko_expr/ast.hpp"

#include <unordered_set>

namespace vesko_expr::ast {
namespace {
/// A deep copy. The left operands of a chain are copied in a loop, innermost first; the other
/// children are copied by their own `Caja`.
Expr copia(const Expr& e) {
  std::vector<const Binaria*> cadena;
  const Expr* inicio = &e;
  while (const auto* b = std::get_if<Binaria>(&inicio->v)) {
    cadena.push_back(b);
    inicio = &*b->izquierda;
  }
  // The start is not a Binaria, so this copy cannot go down the same chain again. For a - b + c
  // the loop then builds a - b, and from it (a - b) + c.
  Expr out = *inicio;
  for (auto it = cadena.rbegin(); it != cadena.rend(); ++it) {
    out = Expr::binaria(std::move(out), *(*it)->derecha, (*it)->op);
  }
  return out;
}
}  // namespace

Caja::Caja() : p_(std::make_unique<Expr>()) {}
Caja::Caja(Expr e) : p_(std::make_unique<Expr>(std::move(e))) {}
Caja::Caja(const Caja& otra) : p_(std::make_unique<Expr>(copia(*otra.p_))) {}
Caja& Caja::operator=(const Caja& otra) {
  // The copy is complete before the old tree is released, so assigning from a Caja inside this
  // very tree works.
  if (this != &otra) p_ = std::make_unique<Expr>(copia(*otra.p_));
  return *this;
}

Caja::~Caja() {
  // Each left operand is detached before its parent goes, so a chain is freed link by link.
  while (p_) {
    auto* b = std::get_if<Binaria>(&p_->v);
    if (b == nullptr) break;
    // Leaves the parent's left Caja null, so freeing the parent below destroys recursively only
    // its right operand.
    std::unique_ptr<Expr> izquierda = std::move(b->izquierda.p_);
    p_ = std::move(izquierda);
  }
}

bool operator==(const Caja& a, const Caja& b) {
  const Expr* x = a.p_.get();
  const Expr* y = b.p_.get();
  while (true) {
    const auto* bx = std::get_if<Binaria>(&x->v);
    const auto* by = std::get_if<Binaria>(&y->v);
    if (bx == nullptr || by == nullptr) return *x == *y;
    if (bx->op != by->op || !(*bx->derecha == *by->derecha)) return false;
    x = &*bx->izquierda;
    y = &*by->izquierda;
  }
}

bool operator==(const Llamada& a, const Llamada& b) {
  return a.nombre == b.nombre && a.argumentos == b.argumentos;
}

bool Expr::alguno(const std::function<bool(const Expr&)>& cumple) const {
  std::vector<const Expr*> pendientes{this};
  while (!pendientes.empty()) {
    // For a + b * c the predicate sees +, a, *, b, c.
    const Expr* e = pendientes.back();
    pendientes.pop_back();
    if (cumple(*e)) return true;
    // Children go on the stack last first, so that they come off left to right.
    if (const auto* u = std::get_if<Unaria>(&e->v)) {
      pendientes.push_back(&*u->operando);
    } else if (const auto* b = std::get_if<Binaria>(&e->v)) {
      pendientes.push_back(&*b->derecha);
      pendientes.push_back(&*b->izquierda);
    } else if (const auto* l = std::get_if<Llamada>(&e->v)) {
      for (auto it = l->argumentos.rbegin(); it != l->argumentos.rend(); ++it) pendientes.push_back(&*it);
    } else if (const auto* en = std::get_if<En>(&e->v)) {
      pendientes.push_back(&*en->expr);
    }
  }
  return false;
}

void Expr::juntar_variables(std::vector<std::string>& nombres) const {
  // Seeding with the names already present lets calls on several trees fill one list without
  // adding repeats: {y} and x + y * x give {y, x}.
  std::unordered_set<std::string> vistos(nombres.begin(), nombres.end());
  alguno([&](const Expr& e) {
    const auto* var = std::get_if<Variable>(&e.v);
    if (var != nullptr && vistos.insert(var->nombre).second) nombres.push_back(var->nombre);
    return false;
  });
}

std::vector<std::string> Expr::variables_libres() const {
  std::vector<std::string> out;
  juntar_variables(out);
  return out;
}

bool Expr::es_constante() const {
  return !alguno([](const Expr& e) { return std::holds_alternative<Variable>(e.v); });
}

std::size_t Expr::tamano() const {
  std::size_t n = 0;
  alguno([&](const Expr&) {
    ++n;
    return false;
  });
  return n;
}
}  // namespace vesko_expr::ast
