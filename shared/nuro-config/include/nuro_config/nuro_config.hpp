#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nuro_config/agente.hpp"
#include "nuro_config/ai.hpp"
#include "nuro_config/capa.hpp"
#include "nuro_config/entrada.hpp"
#include "nuro_config/error.hpp"
#include "nuro_config/json_io.hpp"
#include "nuro_config/layers.hpp"
#include "nuro_config/semantic.hpp"

namespace nuro_config {
/// A named accent colour.
struct NamedAccent {
  std::string_view name;
  std::string_view colour;
};

/// The built-in accents, in table order.
inline constexpr std::array<NamedAccent, 5> kAccents = {{
    {"orbanite", "#6E8CDC"},
    {"selvique", "#B9C9E8"},
    {"dorrin", "#E8C97A"},
    {"fenmark", "#E89B6E"},
    {"halvero", "#8FB58C"},
}};

std::string default_theme_variant();
std::string default_accent();
std::vector<std::string> default_accents();
std::string default_lang();
std::map<std::string, bool> default_modules();

/// The product family's settings. The member initialisers are the values a reader gives an absent
/// key; `defaults()` differs in `wallpaper_kind`, `wallpaper_procedural` and the principal backend.
struct NuroConfig {
  std::string theme_variant = default_theme_variant();
  bool theme_drift = true;
  std::uint32_t theme_drift_hours = 24;
  std::uint32_t accent_gradient_span = 180;
  std::uint32_t accent_gradient_intensity = 50;
  std::uint32_t accent_gradient_speed = 100;
  std::string recording_fake_time;
  std::uint32_t recording_gradient_span = 180;
  std::uint32_t recording_gradient_speed = 100;
  std::string accent = default_accent();
  std::map<std::string, std::string> palette;
  std::map<std::string, std::string> icon_palette;
  std::vector<std::string> accents = default_accents();
  std::string lang = default_lang();
  bool timefmt_24h = true;
  bool confirmar_destructivas = true;
  std::map<std::string, bool> modules = default_modules();
  bool dientes_outside = false;
  bool sidebar_docked = true;
  std::uint8_t brovek_opacidad = 92;
  std::string wallpaper_provider;
  std::uint32_t wallpaper_interval_hours = 1;
  std::string wallpaper_kind;
  std::string wallpaper_anim_path;
  std::string wallpaper_procedural;
  AiConfig ai;
  CuotaSettings cuota;
  EntradaConfig entrada;
  SarvikSettings sarvik;
  AgenteSettings agente;

  /// Every field at its built-in default.
  static NuroConfig defaults();

  /// A module's flag; true for a module the map does not name.
  bool module_enabled(std::string_view name) const;
  /// Inverts a module's flag; an absent module is stored as disabled.
  void toggle_module(std::string_view name);

  /// The effective configuration: defaults, user file, credentials file, context file. Never fails.
  static NuroConfig load();
  /// One layer's file read on its own, absent keys at their defaults; none for `Sistema`, without a
  /// configuration directory, or when the file cannot be read or decoded.
  static std::optional<NuroConfig> load_layer(Capa capa);
  /// "<home>/.config/nuro/config.json" read on its own; the defaults on any failure.
  static NuroConfig de_casa(const std::filesystem::path& home);

  /// The user file's path.
  static std::optional<std::filesystem::path> path();
  /// The file of a layer; none for `Sistema`.
  static std::optional<std::filesystem::path> path_for(Capa capa);

  /// Saves to the user layer; the path written.
  [[nodiscard]] std::expected<std::filesystem::path, ConfigError> save() const;
  /// Saves what differs from the layers below `capa` into its file; secrets of the user layer go to
  /// the credentials file. A layer file that cannot be read or parsed is first moved to a dated
  /// sibling, with a warning on standard error; a symbolic link is written through. The path of the
  /// layer file.
  [[nodiscard]] std::expected<std::filesystem::path, ConfigError> save_to(Capa capa) const;

  friend bool operator==(const NuroConfig&, const NuroConfig&) = default;
};

Json to_json(const NuroConfig& value);
}  // namespace nuro_config
