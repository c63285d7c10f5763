/*
 * Times the sealing and opening of signed envelopes in memory, with no network involved. A change
 * of 1000 strokes is sealed in one benchmark and opened in another, while a third parses a small
 * pointer presence from bytes before opening it. Inputs are built ahead of each timed loop, so
 * their cost stays out of the figures.
 */
#include <cstdint>
#include <random>

#include <benchmark/benchmark.h>

#include "tolvane_net/ed25519.hpp"
#include "tolvane_net/reparto.hpp"

namespace {
using namespace tolvane_net;

const format::Bytes32 kSemilla{42};

Sobre cambio_de_1000() {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<float> f(0, 1100);
  tolvane_core::Documento doc;
  for (std::uint64_t i = 0; i < 1000; ++i) {
    tolvane_core::Trazo t{.color = tolvane_core::Color{20, 20, 20, 255}, .grosor = 3};
    // Braced initialisers are evaluated left to right, so the fixed seed yields the same 16,000
    // points on every call.
    for (int p = 0; p < 16; ++p) t.puntos.push_back({f(rng), f(rng)});
    doc.set(tolvane_core::ElementoId{7, i + 1}, std::move(t), i + 1, 7);
  }
  return Delta{std::move(doc)};
}

void BM_seal_board_change_1000(benchmark::State& state) {
  const auto yo = ed25519::identidad(kSemilla);
  const auto sobre = cambio_de_1000();
  for (auto _ : state) {
    auto sellado = yo.sellar(sobre);
    benchmark::DoNotOptimize(sellado);
  }
  // An item is one envelope, not one stroke: 50 items per second means 50,000 strokes sealed per
  // second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_seal_board_change_1000);

void BM_open_board_change_1000(benchmark::State& state) {
  const auto sellado = ed25519::identidad(kSemilla).sellar(cambio_de_1000());
  const auto confianza = ed25519::confianza();
  for (auto _ : state) {
    auto abierto = confianza.abrir(sellado);
    if (!abierto) state.SkipWithError("did not open");
    benchmark::DoNotOptimize(abierto);
  }
  state.SetItemsProcessed(state.iterations());
  // The byte rate covers the signed body alone, leaving out the signature.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sellado.cuerpo.size()));
}
BENCHMARK(BM_open_board_change_1000);

// Pointer presence is the most frequent envelope: items per second is verifications per second.
void BM_open_presence(benchmark::State& state) {
  const auto sellado = ed25519::identidad(kSemilla).sellar(
      Presencia{.nombre = "ana", .x = 310, .y = 220, .color = {214, 166, 66, 255}, .dibujando = true});
  const auto bytes = sellado.a_bytes();
  const auto confianza = ed25519::confianza();
  for (auto _ : state) {
    const auto leido = SobreFirmado::desde_bytes(bytes);
    auto abierto = confianza.abrir(*leido);
    benchmark::DoNotOptimize(abierto);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_open_presence);
}  // namespace
