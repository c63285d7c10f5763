/*
 * Times unit conversion by taking a speed of 90 km/h through m/s and the base unit, a million
 * times per iteration.
 */
#include <benchmark/benchmark.h>

#include "vesko_expr/unidad.hpp"
#include "vesko_expr/valor.hpp"

namespace {
using vesko_expr::magnitud::Magnitud;
using vesko_expr::valor::Valor;

// km/h to m/s and back, the round trip a speed takes through display and arithmetic.
void BM_ConvertKmhToMs(benchmark::State& state) {
  // Units and value are prepared before the timed loop, so parsing unit names is not measured.
  const auto kmh = *vesko_expr::unidad::parsear("km/h");
  const auto ms = *vesko_expr::unidad::parsear("m/s");
  const auto v = *Valor::con_unidad(Magnitud::entero(90), kmh);
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      const auto en_ms = v.presentar_en(ms);
      const auto leido = en_ms->en_presentacion();
      const auto ida = kmh.a_base(*leido);
      const auto vuelta = kmh.desde_base(*ida);
      // Each step feeds the next, so keeping the last result alive keeps the chain from being
      // optimised away.
      benchmark::DoNotOptimize(vuelta);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ConvertKmhToMs)->Unit(benchmark::kMillisecond);
}  // namespace
