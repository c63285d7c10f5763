// Any text handed to the engine ends in a value or an error, never a crash or a hang; so do the
// tree operations on whatever it parses to.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesko_expr/derivar.hpp"
#include "vesko_expr/eval.hpp"
#include "vesko_expr/magnitud.hpp"
#include "vesko_expr/parse.hpp"
#include "vesko_expr/render.hpp"
#include "vesko_expr/simplificar.hpp"
#include "vesko_expr/valor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesko_expr;
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  static const eval::Mapa variables =
      eval::Mapa{}.con("x", valor::Valor::numero(magnitud::Magnitud::aproximada(0.5)));
  const auto r = eval::calcular(texto, variables);
  if (r) (void)r->rotulo();
  const auto arbol = parse::parsear(texto);
  if (!arbol) return 0;
  (void)render::render(*arbol);
  if (const auto s = simplificar::simplificar(*arbol)) (void)eval::evaluar(*s, variables);
  if (const auto d = derivar::derivar(*arbol, "x")) (void)eval::evaluar(*d, variables);
  return 0;
}
