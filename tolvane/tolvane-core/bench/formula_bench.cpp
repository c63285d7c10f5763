/*
 * Benchmarks compiling formula text and evaluating the result over a range of x, with both steps
 * inside the timed loop.
 */
#include <string_view>

#include <benchmark/benchmark.h>

#include "tolvane_core/formula.hpp"

namespace {
// Each text must compile, because the loop dereferences the result directly. The item count below
// assumes 20 entries.
constexpr std::string_view kFormulas[] = {
    "x^2",          "sin(x)",        "cos(x) * x", "exp(-x^2)",        "1 / x",
    "sqrt(abs(x))", "x^3 - 2*x + 1", "tan(x)",     "ln(x + 6)",        "atan(x) * 2",
    "sinh(x) / 10", "piso(x)",       "x % 2",      "max(x, 0)",        "log(x^2 + 1, 2)",
    "2*x - 1",      "(x < 0) * x",   "cbrt(x)",    "sin(x) * x^2 + 3", "redondear(x, 1)",
};

// The per-frame cost of a board with 20 plots: every plot compiled and sampled at 1,000 points.
void BM_PlotCompileAndSample(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto texto : kFormulas) {
      const auto f = tolvane_core::formula::Formula::compilar(texto);
      for (int i = 0; i < 1000; ++i) {
        // Dividing by 999 includes both ends: i = 0 gives -5 and i = 999 gives 5.
        const float x = -5.0F + 10.0F * static_cast<float>(i) / 999.0F;
        benchmark::DoNotOptimize(f->eval(x));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 20 * 1000);
}
BENCHMARK(BM_PlotCompileAndSample)->Unit(benchmark::kMillisecond);
}  // namespace
