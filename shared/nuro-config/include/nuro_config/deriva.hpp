#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "nuro_config/nuro_config.hpp"

namespace nuro_config {
/// An RGB colour.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

/// The machine runs on mains power, tested now: false only when a battery exists and no mains
/// supply is online.
bool en_corriente_ahora();
/// The same test on another power-supply directory.
bool en_corriente_en(const std::filesystem::path& power_supply_dir);
/// `en_corriente_ahora` through a process-wide cache of 10 s.
bool en_corriente();

/// The plain drift step (0-719) at `seconds` since the epoch for a period of `hours` (0 counts as 1).
std::uint32_t paso_de_deriva(std::uint64_t seconds, std::uint32_t hours);

/// What the drift step depends on besides the configuration.
struct Momento {
  bool en_corriente = true;
  double tiempo_del_gradiente = 0;        ///< the gradient time now
  std::optional<std::uint64_t> segundos;  ///< system clock in whole seconds; none before the epoch
};

/// The drift step of a configuration at a moment; none while drift is off or on battery. Steps of
/// the gradient lie within 71 of 100000, never equal to a plain step.
std::optional<std::uint32_t> paso_de_deriva_en(const NuroConfig& config, const Momento& momento);
/// The drift step now.
std::optional<std::uint32_t> paso_de_deriva_ahora(const NuroConfig& config);
/// True when the step now differs from the one seen at the previous call of the process (false at
/// the first call, and without a step).
bool deriva_paso_nuevo(const NuroConfig& config);

/// The unrounded gradient wave at a gradient time.
double onda_del_gradiente(double t);
/// The gradient rotation at a gradient time: the wave rounded to steps of 0.5.
float giro_del_gradiente(double t);
/// The rotation at the configuration's gradient time now.
float giro_del_gradiente_con(const NuroConfig& config);
/// The rotation now for a freshly loaded configuration.
float giro_del_gradiente_ahora();
/// The unrounded wave at the configuration's gradient time now.
float giro_continuo_con(const NuroConfig& config);

/// The text trimmed is exactly "gradient".
bool accent_is_gradient(std::string_view accent);
/// The accent follows the gradient and no palette entry "accent" overrides it.
bool sigue_al_gradiente(const NuroConfig& config);
/// "#RRGGBB" or "#RGB" (any number of leading "#", blanks around).
std::optional<Rgb> parse_hex_rgb(std::string_view text);
/// The colour of an accent setting: a named accent or a hex colour; none for "default" and "gradient".
std::optional<Rgb> accent_rgb(std::string_view accent);
/// The accent's colour as "#RRGGBB" in upper case.
std::optional<std::string> accent_hex(std::string_view accent);
/// One of the 16 palette slot names, after trimming.
bool is_palette_slot(std::string_view name);
/// Success for "default", "gradient", a named accent or a hex colour; otherwise the message to show.
[[nodiscard]] std::expected<void, std::string> validate_accent(std::string_view accent);
/// The display form of a theme name, compared after ASCII lower-casing.
std::optional<std::string_view> canonical_theme_name(std::string_view name);
}  // namespace nuro_config
