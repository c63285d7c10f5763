/*
 * Times varint encoding and decoding over the same 4096 values. The fixed seed makes runs
 * comparable, and the results pass through DoNotOptimize so that the work is not removed.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"

namespace {
std::vector<std::uint64_t> sample_values() {
  std::mt19937_64 rng(1);
  std::vector<std::uint64_t> values(4096);
  // Shifting by 0 to 63 bits spreads the values over short and long varints; unshifted draws would
  // nearly all take 9 or 10 bytes.
  for (auto& v : values) v = rng() >> (rng() % 64);
  return values;
}

void BM_varint_encode(benchmark::State& state) {
  const auto values = sample_values();
  for (auto _ : state) {
    // A fresh writer per iteration means buffer growth is part of the measured time.
    platform::compact::Writer w;
    for (const auto v : values) w.u64(v);
    benchmark::DoNotOptimize(w.data().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_varint_encode);

void BM_varint_decode(benchmark::State& state) {
  const auto values = sample_values();
  platform::compact::Writer w;
  for (const auto v : values) w.u64(v);
  const auto bytes = w.take();
  for (auto _ : state) {
    platform::compact::Reader r(bytes);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) sum += *r.u64();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_varint_decode);
}  // namespace
