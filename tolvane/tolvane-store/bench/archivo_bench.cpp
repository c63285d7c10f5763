/*
 * Times a save and an open of the same generated board as one figure, so encoding, the disk flush
 * and decoding are measured together. The board is built once, before the timed loop, and each
 * iteration saves to the same path, which carries the process id so that concurrent runs do not
 * share a file.
 */
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "tolvane_store/archivo.hpp"

namespace {
using namespace tolvane_core;

Tolvane board_of_strokes(std::size_t n) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<float> f(0, 1100);
  auto t = Tolvane::nueva(1);
  for (std::size_t i = 0; i < n; ++i) {
    Trazo trazo{.color = Color{20, 20, 20, 255}, .grosor = 3};
    for (int p = 0; p < 32; ++p) trazo.puntos.push_back({f(rng), f(rng)});
    t.agregar(std::move(trazo));
  }
  return t;
}

// Save and open of a 10,000-stroke board through a real file (flushed to disk on every save).
void BM_save_and_open_10k_strokes(benchmark::State& state) {
  const auto t = board_of_strokes(10'000);
  const auto dir = std::filesystem::temp_directory_path() / ("tolvane-bench-" + std::to_string(::getpid()));
  const auto ruta = dir / "bench.tolvane";
  for (auto _ : state) {
    if (!tolvane_store::guardar(ruta, "bench", t)) state.SkipWithError("save failed");
    auto abierta = tolvane_store::abrir(ruta, 1);
    if (!abierta) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(abierta);
  }
  // The file size counts once per iteration though the file is both written and read; it must be
  // taken before the directory is removed.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(ruta)));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_save_and_open_10k_strokes)->Unit(benchmark::kMillisecond);
}  // namespace
