/*
 * Keeps each device's wheel direction in its own process-wide atomic, turns configuration names
 * into directions, and computes where a notch moves a selection on a ring. No lock joins the two
 * atomics, so a read during a write can pair the new mouse direction with the old touchpad one.
 */
#include "quorvel_entrada/rueda.hpp"

#include <array>
#include <atomic>

#include "platform/overload.hpp"

namespace quorvel_entrada {
namespace {
// 1 for natural, 0 otherwise.
std::atomic<std::uint8_t> RUEDA_RATON{0};
std::atomic<std::uint8_t> RUEDA_TOUCHPAD{0};

// Relaxed order is enough because the flag publishes no other data.
SentidoRueda sentido(const std::atomic<std::uint8_t>& flag) {
  return flag.load(std::memory_order_relaxed) == 1 ? SentidoRueda::Natural : SentidoRueda::Clasico;
}

}  // namespace

std::optional<SentidoRueda> sentido_desde_id(std::string_view id) {
  static constexpr std::array<std::string_view, 4> natural{"natural", "reverso", "invertido", "invertida"};
  static constexpr std::array<std::string_view, 5> clasico{"clasico", "clásico", "no-reverso", "no_reverso",
                                                           "directo"};
  for (auto name : natural) {
    if (id == name) return SentidoRueda::Natural;
  }
  for (auto name : clasico) {
    if (id == name) return SentidoRueda::Clasico;
  }
  return std::nullopt;
}

PoliticaRueda politica_rueda() { return {sentido(RUEDA_RATON), sentido(RUEDA_TOUCHPAD)}; }

void fijar_politica_rueda(bool raton_natural, bool touchpad_natural) {
  RUEDA_RATON.store(raton_natural ? 1 : 0, std::memory_order_relaxed);
  RUEDA_TOUCHPAD.store(touchpad_natural ? 1 : 0, std::memory_order_relaxed);
}

// The empty ring returns first, since `%` would divide by zero and `count - 1` would wrap.
// `current` may lie past the end: 7 of 5 counts as 2, so `Siguiente` gives 3. `Anterior` adds
// `count` before subtracting: 0 of 5 gives (0 + 5 - 1) % 5 = 4. `Indice` is clamped, not wrapped:
// 10 of 3 gives 2.
std::optional<std::size_t> destino_diente(PasoDiente step, std::size_t current, std::size_t count) {
  if (count == 0) return std::nullopt;
  return std::visit(platform::Overload{
                        [&](paso::Siguiente) { return (current % count + 1) % count; },
                        [&](paso::Anterior) { return (current % count + count - 1) % count; },
                        [&](paso::Indice i) { return i.n < count - 1 ? i.n : count - 1; },
                        [&](paso::Ultimo) { return count - 1; },
                    },
                    step);
}

}  // namespace quorvel_entrada
