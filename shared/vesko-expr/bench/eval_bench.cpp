/*
 * Measures the engine in two ways: parsing and evaluating a set of typical formulas, and
 * evaluating one parsed tree again and again with a changing variable. Comparing them helps to
 * tell parsing cost from evaluation cost. Both report items per second, where an item is one
 * formula evaluated.
 */
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "vesko_expr/eval.hpp"
#include "vesko_expr/parse.hpp"

namespace {
using vesko_expr::magnitud::Magnitud;
using vesko_expr::valor::Valor;

constexpr std::string_view kFormulas[] = {
    "2 + 3 * 4",
    "90 km/h -> m/s",
    "sin(x) * x^2 + 3",
    "20% de 1500 USD",
    "sqrt(3^2 + 4^2) m",
    "redondear(1 / 3, 4)",
    "(100 °F -> °C) + 1",
    "max(1 km, 900 m, 0.5 mi)",
    "2 h + 30 min -> min",
    "log(8, 2) * exp(-x / 10)",
};

// Parse and evaluate each typical formula once per iteration.
void BM_ParseEvaluateTypical(benchmark::State& state) {
  // Built outside the timed loop, so setting up the variables is not measured.
  const auto vars = vesko_expr::eval::Mapa{}.con("x", Valor::numero(Magnitud::aproximada(1.5)));
  for (auto _ : state) {
    for (const auto f : kFormulas) {
      auto v = vesko_expr::eval::calcular(f, vars);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kFormulas)));
}
BENCHMARK(BM_ParseEvaluateTypical);

/// Answers x with a double set before each evaluation.
class UnaX final : public vesko_expr::eval::Resolvedor {
 public:
  // Changing this field gives the next evaluation a new x without rebuilding a variable map.
  double x = 0;
  std::optional<Valor> valor(std::string_view nombre) const override {
    if (nombre != "x") return std::nullopt;
    return Valor::numero(Magnitud::aproximada(x));
  }
};

// One parsed formula evaluated at 1,000,000 values of x on the double path.
void BM_EvaluateSinX(benchmark::State& state) {
  // Parsed once before timing starts; the result is dereferenced directly because the formula is a
  // fixed, valid literal.
  const auto arbol = *vesko_expr::parse::parsear("sin(x)*x^2 + 3");
  UnaX r;
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      // x runs from 0 to 999.999 in steps of 0.001.
      r.x = i * 0.001;
      auto v = vesko_expr::eval::evaluar(arbol, r);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_EvaluateSinX)->Unit(benchmark::kMillisecond);
}  // namespace
