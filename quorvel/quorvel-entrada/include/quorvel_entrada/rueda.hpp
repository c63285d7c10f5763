#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace quorvel_entrada {
/// The device a wheel event comes from: a mouse wheel (lines) or a touchpad (pixels).
enum class FuenteRueda : std::uint8_t { Raton, Touchpad };

/// `Natural` reverses a device's wheel deltas before they reach the scroll chain.
enum class SentidoRueda : std::uint8_t { Clasico, Natural };

/// The configuration names of a direction, matched byte for byte.
std::optional<SentidoRueda> sentido_desde_id(std::string_view id);

struct PoliticaRueda {
  SentidoRueda raton = SentidoRueda::Clasico;
  SentidoRueda touchpad = SentidoRueda::Clasico;
  friend bool operator==(const PoliticaRueda&, const PoliticaRueda&) = default;
};

/// The amount of one wheel event, in pixels.
struct WheelDelta {
  float x = 0;
  float y = 0;
  friend bool operator==(const WheelDelta&, const WheelDelta&) = default;
};

/// The process-wide wheel policy; classic for both devices until it is first set. Safe to call
/// from any thread; the two devices are stored separately, not together.
PoliticaRueda politica_rueda();
void fijar_politica_rueda(bool raton_natural, bool touchpad_natural);

namespace paso {
struct Siguiente {};
struct Anterior {};
struct Indice {
  std::size_t n = 0;
};
struct Ultimo {};
}  // namespace paso

/// One notch along a ring of entries.
using PasoDiente = std::variant<paso::Siguiente, paso::Anterior, paso::Indice, paso::Ultimo>;

/// The index a notch moves a selection to along a ring of `count` entries; nothing when it is empty.
std::optional<std::size_t> destino_diente(PasoDiente step, std::size_t current, std::size_t count);
}  // namespace quorvel_entrada
