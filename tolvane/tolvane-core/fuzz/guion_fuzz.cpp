// Any script gives elements that a board accepts and a board file round-trips, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/diag/fatal.hpp"
#include "tolvane_core/formula.hpp"
#include "tolvane_core/tolvane.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvane_core;
  // The view borrows the fuzzer's bytes, which have no terminator, so the length must come from
  // size.
  const std::string_view guion(reinterpret_cast<const char*>(data), size);
  Tolvane t = Tolvane::nueva(1);
  t.agregar_guion(guion);
  for (const Elemento& e : t.elementos()) {
    if (const auto* f = std::get_if<Funcion>(&e)) {
      const auto formula = formula::Formula::compilar(f->formula);
      // A plot kept on the board must hold text that compiles again.
      if (!formula) platform::diag::fatal("script plot without a formula");
      (void)formula->eval(f->desde);
    }
  }
  if (!Tolvane::doc_desde_bytes(t.doc_a_bytes())) platform::diag::fatal("script board does not round-trip");
  return 0;
}
