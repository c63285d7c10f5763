#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "tolvane_core/tolvane.hpp"

namespace {
using namespace tolvane_core;

Trazo trazo(std::mt19937_64& rng, std::size_t puntos) {
  std::uniform_real_distribution<float> f(0, 1100);
  Trazo t{.color = Color{20, 20, 20, 255}, .grosor = 3};
  for (std::size_t i = 0; i < puntos; ++i) t.puntos.push_back({f(rng), f(rng)});
  return t;
}

Elemento mixto(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> f(0, 1100);
  switch (rng() % 4) {
    case 0:
      return trazo(rng, 8);
    case 1:
      return Rectangulo{.origen = {f(rng), f(rng)}, .tamano = {40, 30}, .grosor = 2};
    case 2:
      return Flecha{.desde = {f(rng), f(rng)}, .hasta = {f(rng), f(rng)}, .grosor = 2};
    default:
      return Texto{.pos = {f(rng), f(rng)}, .texto = "nota", .tamano = 18};
  }
}

// Two replicas of one board, 100,000 entries each: the same keys, one in ten written again on the
// other side, and 1,000 keys only the other side has.
std::pair<Documento, Documento> replicas_100k() {
  std::mt19937_64 rng(1);
  Documento a, b;
  for (std::uint64_t i = 0; i < 100'000; ++i) {
    const ElementoId id{1 + i % 3, i};
    auto e = mixto(rng);
    a.set(id, e, i + 1, id.autor);
    if (i < 1'000) {
      b.set(ElementoId{4, i}, mixto(rng), 200'000 + i, 4);
    } else if (i % 10 == 0) {
      b.set(id, mixto(rng), 100'001 + i, 4);
    } else {
      b.set(id, std::move(e), i + 1, id.autor);
    }
  }
  return {std::move(a), std::move(b)};
}

void BM_join_100k(benchmark::State& state) {
  const auto [a, b] = replicas_100k();
  for (auto _ : state) {
    auto merged = a.join(b);
    benchmark::DoNotOptimize(merged);
  }
  state.SetItemsProcessed(state.iterations() * 200'000);
}
BENCHMARK(BM_join_100k)->Unit(benchmark::kMillisecond);

/// Times `paso` on a fresh copy of `inicial` each iteration; making and dropping the copy are not
/// timed.
template <class T, class Paso>
void sobre_copias(benchmark::State& state, const T& inicial, Paso paso) {
  for (auto _ : state) {
    state.PauseTiming();
    T copia = inicial;
    state.ResumeTiming();
    paso(copia);
    benchmark::DoNotOptimize(copia);
    state.PauseTiming();
    copia = {};
    state.ResumeTiming();
  }
}

// The same two maps merged the way a replica takes a remote board: in place, copying what wins.
void BM_join_in_place_100k(benchmark::State& state) {
  const auto [a, b] = replicas_100k();
  sobre_copias(state, a, [&](Documento& mine) { mine.join_in_place(b); });
  state.SetItemsProcessed(state.iterations() * 200'000);
}
BENCHMARK(BM_join_in_place_100k)->Unit(benchmark::kMillisecond);

// Three peers drawing in turns; each new element reaches this replica as a change of one key and
// is merged as it arrives. The authors' keys interleave, so most changes land inside the map.
std::vector<Documento> cambios_de_tres_autores(std::size_t n) {
  std::mt19937_64 rng(4);
  std::vector<Documento> cambios(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const ElementoId id{1 + i % 3, 1 + i / 3};
    cambios[i].set(id, mixto(rng), i + 1, id.autor);
  }
  return cambios;
}

void BM_aplicar_6000_cambios_de_una_clave(benchmark::State& state) {
  const auto cambios = cambios_de_tres_autores(6'000);
  sobre_copias(state, Tolvane::nueva(4), [&](Tolvane& receptor) {
    for (const auto& c : cambios) receptor.fusionar(c);
  });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cambios.size()));
}
BENCHMARK(BM_aplicar_6000_cambios_de_una_clave)->Unit(benchmark::kMillisecond);

// A replica holding a peer's 6,000 elements draws 6,000 of its own: its author sorts first, so
// every new key goes in front of the peer's.
void BM_agregar_6000_ante_otro_autor(benchmark::State& state) {
  std::mt19937_64 rng(5);
  auto base = Tolvane::nueva(1);
  for (std::uint64_t i = 0; i < 6'000; ++i) base.doc.set(ElementoId{2, i + 1}, mixto(rng), i + 1, 2);
  base.reloj = base.doc.max_timestamp();
  std::vector<Elemento> nuevos;
  for (int i = 0; i < 6'000; ++i) nuevos.push_back(mixto(rng));
  sobre_copias(state, base, [&](Tolvane& t) {
    for (const auto& e : nuevos) t.agregar(e);
  });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nuevos.size()));
}
BENCHMARK(BM_agregar_6000_ante_otro_autor)->Unit(benchmark::kMillisecond);

void BM_delta_desde_100k(benchmark::State& state) {
  std::mt19937_64 rng(2);
  auto t = Tolvane::nueva(1);
  for (int i = 0; i < 100'000; ++i) t.agregar(mixto(rng));
  const std::uint64_t desde = t.reloj - 50;  // a typical send carries a handful of changes
  for (auto _ : state) {
    auto delta = t.delta_desde(desde);
    benchmark::DoNotOptimize(delta);
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_delta_desde_100k)->Unit(benchmark::kMillisecond);

Documento board_of_strokes(std::size_t n) {
  std::mt19937_64 rng(3);
  Documento doc;
  for (std::uint64_t i = 0; i < n; ++i) doc.set(ElementoId{1, i + 1}, trazo(rng, 32), i + 1, 1);
  return doc;
}

void BM_encode_10k_strokes(benchmark::State& state) {
  const auto doc = board_of_strokes(10'000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    platform::compact::Writer w;
    doc.encode(w);
    bytes = w.data().size();
    benchmark::DoNotOptimize(w.data().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_encode_10k_strokes)->Unit(benchmark::kMillisecond);

void BM_decode_10k_strokes(benchmark::State& state) {
  platform::compact::Writer w;
  board_of_strokes(10'000).encode(w);
  const auto bytes = w.take();
  for (auto _ : state) {
    platform::compact::Reader r(bytes);
    auto doc = Documento::decode(r);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_decode_10k_strokes)->Unit(benchmark::kMillisecond);
}  // namespace
