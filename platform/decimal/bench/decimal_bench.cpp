/*
 * Times checked addition, multiplication and division of decimals over one fixed set of operands,
 * through a shared loop that takes the operation as a callable.
 */
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/decimal/decimal.hpp"

namespace {
using platform::decimal::Decimal;

std::vector<Decimal> operands() {
  std::vector<Decimal> v;
  for (const char* t : {"12.5", "0.001", "3", "1999.99", "0.3333333333333333333333333333", "42",
                        "7.25", "1000000", "0.07", "123456789.123456789"}) {
    // The result is dereferenced unchecked, so each literal must be exactly representable.
    v.push_back(*Decimal::parse(t));
  }
  return v;
}

template <typename Op>
void run(benchmark::State& state, Op op) {
  const auto v = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    // Pairs each operand with the one three places on, wrapping around, so scales and sizes mix.
    const auto r = op(v[i % v.size()], v[(i + 3) % v.size()]);
    // Keeps the compiler from dropping the unused result.
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecimalAdd(benchmark::State& state) {
  run(state, [](const Decimal& a, const Decimal& b) { return a.checked_add(b); });
}
void BM_DecimalMul(benchmark::State& state) {
  run(state, [](const Decimal& a, const Decimal& b) { return a.checked_mul(b); });
}
void BM_DecimalDiv(benchmark::State& state) {
  run(state, [](const Decimal& a, const Decimal& b) { return a.checked_div(b); });
}
BENCHMARK(BM_DecimalAdd);
BENCHMARK(BM_DecimalMul);
BENCHMARK(BM_DecimalDiv);
}  // namespace
