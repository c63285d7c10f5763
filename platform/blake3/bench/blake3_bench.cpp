/*
 * Measures one-shot hashing throughput in bytes per second for inputs of 64 bytes, 1 KiB and 16
 * KiB.
 */
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/blake3/blake3.hpp"

namespace {
void BM_blake3_hash(benchmark::State& state) {
  const std::vector<std::uint8_t> input(static_cast<std::size_t>(state.range(0)), 0xA5);
  for (auto _ : state) benchmark::DoNotOptimize(platform::blake3::hash(input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_blake3_hash)->Arg(64)->Arg(1024)->Arg(16 * 1024);
}  // namespace
