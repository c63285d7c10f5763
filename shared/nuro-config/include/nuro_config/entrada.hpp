#pragma once

#include <string>

#include "nuro_config/json_io.hpp"

namespace nuro_config {
/// Wheel direction of the mouse and of the touchpad.
struct EntradaConfig {
  std::string rueda_raton;
  std::string rueda_touchpad;

  /// The mouse wheel scrolls naturally: `rueda_raton` trimmed is exactly "natural".
  bool raton_natural() const;
  /// The touchpad scrolls naturally: `rueda_touchpad` trimmed is exactly "natural".
  bool touchpad_natural() const;
  friend bool operator==(const EntradaConfig&, const EntradaConfig&) = default;
};

/// Two flags of a sibling product, kept and written unchanged.
struct SarvikSettings {
  bool reactiva = true;
  bool titila_idle = true;
  friend bool operator==(const SarvikSettings&, const SarvikSettings&) = default;
};

Json to_json(const EntradaConfig& value);
Json to_json(const SarvikSettings& value);
}  // namespace nuro_config
