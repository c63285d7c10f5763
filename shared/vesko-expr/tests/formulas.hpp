/*
 * Builds random formula texts by recursive descent from a seed, each level choosing an operator or
 * call and asking for its operands one level less deep until a leaf ends the branch. A single
 * random engine feeds every choice, so the text depends on the seed and on the order of the draws.
 */
#pragma once

#include <random>
#include <string>

namespace vesko_expr::prueba {
/// A random formula text in x and y over the operators, signs, percents, powers, comparisons and
/// calls of the language, with small literals (some with units) so that values stay in range.
class Generador {
 public:
  explicit Generador(std::uint64_t semilla) : rng_(semilla) {}

  std::string formula(int profundidad) {
    // A leaf is forced at depth 0 and drawn one time in four above it, so `formula(4)` nests at
    // most four operators.
    if (profundidad <= 0 || uno_en(4)) return hoja();
    switch (entre(0, 9)) {
      // Operands are joined without parentheses, so precedence may regroup them: `1 + x` times `y`
      // becomes `1 + x * y`.
      case 0: return formula(profundidad - 1) + " + " + formula(profundidad - 1);
      case 1: return formula(profundidad - 1) + " - " + formula(profundidad - 1);
      case 2: return formula(profundidad - 1) + " * " + formula(profundidad - 1);
      case 3: return formula(profundidad - 1) + " / " + formula(profundidad - 1);
      case 4: return "(" + formula(profundidad - 1) + ")^" + std::to_string(entre(0, 3));
      case 5: return "-" + formula(profundidad - 1);
      case 6: return "(" + formula(profundidad - 1) + ")";
      case 7: return kFunciones[entre(0, 5)] + std::string("(") + formula(profundidad - 1) + ")";
      case 8: return "(" + formula(profundidad - 1) + ")%";
      default: return "(" + formula(profundidad - 1) + kComparaciones[entre(0, 5)] + formula(profundidad - 1) + ")";
    }
  }

 private:
  static constexpr const char* kFunciones[] = {"sin", "cos", "exp", "atan", "sqrt", "abs"};
  static constexpr const char* kComparaciones[] = {" < ", " <= ", " > ", " >= ", " = ", " <> "};

  std::string hoja() {
    switch (entre(0, 5)) {
      case 0: return "x";
      case 1: return "y";
      case 2: return std::to_string(entre(0, 9));
      case 3: return std::to_string(entre(1, 9)) + "." + std::to_string(entre(0, 9));
      case 4: return "pi";
      default: return std::to_string(entre(1, 5)) + (uno_en(2) ? " km" : " m");
    }
  }
  // Both ends are included, so `entre(0, 5)` covers exactly the six entries of each table.
  int entre(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
  bool uno_en(int n) { return entre(1, n) == 1; }

  std::mt19937_64 rng_;
};
}  // namespace vesko_expr::prueba
