#include "nuro_config/deriva.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "nuro_config/reloj/reloj.hpp"
#include "platform/fsutil/files.hpp"
#include "trim.hpp"
#include "ttl_cache.hpp"

namespace nuro_config {
namespace fs = std::filesystem;

namespace {
constexpr std::array<std::string_view, 16> kPaletteSlots = {
    "bg_app",          "bg_panel",    "bg_panel_alt", "bg_input", "bg_input_focus", "bg_button",
    "bg_button_hover", "bg_selected", "bg_row_hover", "fg_text",  "fg_muted",       "fg_placeholder",
    "fg_destructive",  "border",      "border_focus", "accent"};

struct Theme {
  std::string_view name;
  std::string_view canonical;
};
constexpr std::array<Theme, 7> kThemes = {{{"dark", "Dark"},
                                           {"light", "Light"},
                                           {"aurora", "Aurora"},
                                           {"sunset", "Sunset"},
                                           {"ivra", "Ivra"},
                                           {"mirelle", "Mirelle"},
                                           {"mirelle-light", "Mirelle Light"}}};

constexpr std::uint32_t kGradientStepBase = 100000;
// Power-supply attributes are a word or two; the kernel serves at most a page.
constexpr std::size_t kMaxPowerFileBytes = 1 << 16;
constexpr std::uint32_t kNoStepSeen = 0xFFFFFFFF;

std::string read_trimmed(const fs::path& path) {
  auto text = platform::fsutil::read_file(path, kMaxPowerFileBytes);
  return text ? std::string(detail::trim(*text)) : std::string();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::int32_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}
}  // namespace

bool en_corriente_en(const fs::path& power_supply_dir) {
  std::error_code ec;
  fs::directory_iterator it(power_supply_dir, ec);
  if (ec) return true;
  bool battery = false;
  bool mains_online = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    const std::string type = read_trimmed(entry / "type");
    if (type == "Mains") {
      if (read_trimmed(entry / "online") == "1") mains_online = true;
    } else if (type == "Battery") {
      battery = true;
    }
  }
  return !(battery && !mains_online);
}

bool en_corriente_ahora() { return en_corriente_en("/sys/class/power_supply"); }

bool en_corriente() {
  // Leaked on purpose: the detached debounce thread may still ask while the process exits.
  static auto* cache = new detail::TtlCache<bool>(std::chrono::seconds(10));
  return cache->get(
      std::chrono::steady_clock::now(), [] { return en_corriente_ahora(); }, false);
}

std::uint32_t paso_de_deriva(std::uint64_t seconds, std::uint32_t hours) {
  const std::uint64_t period = static_cast<std::uint64_t>(std::max<std::uint32_t>(hours, 1)) * 3600;
  return static_cast<std::uint32_t>(((seconds % period) * 720) / period);
}

double onda_del_gradiente(double t) {
  constexpr double kTau = 6.283185307179586;
  const auto frac = [](double x) { return x - std::trunc(x); };
  return 17.865819812991607 * std::sin(kTau * frac(t / 1091)) +
         10.918000996828203 * std::sin(kTau * frac(t / 1699) + 2) +
         6.9478188161634025 * std::sin(kTau * frac(t / 2609) + 4);
}

float giro_del_gradiente(double t) {
  const float wave = static_cast<float>(onda_del_gradiente(t));
  return std::round(wave * 2.0f) * 0.5f;
}

float giro_del_gradiente_con(const NuroConfig& config) {
  return giro_del_gradiente(reloj::tiempo_del_gradiente(config));
}

float giro_del_gradiente_ahora() { return giro_del_gradiente_con(NuroConfig::load()); }

float giro_continuo_con(const NuroConfig& config) {
  return static_cast<float>(onda_del_gradiente(reloj::tiempo_del_gradiente(config)));
}

std::optional<std::uint32_t> paso_de_deriva_en(const NuroConfig& config, const Momento& momento) {
  if (!config.theme_drift || !momento.en_corriente) return std::nullopt;
  if (sigue_al_gradiente(config)) {
    const float giro = giro_del_gradiente(momento.tiempo_del_gradiente);
    const std::int32_t half_steps = saturating_i32(std::round(static_cast<double>(giro) * 2.0));
    return static_cast<std::uint32_t>(half_steps) + kGradientStepBase;
  }
  if (!momento.segundos) return std::nullopt;
  return paso_de_deriva(*momento.segundos, config.theme_drift_hours);
}

std::optional<std::uint32_t> paso_de_deriva_ahora(const NuroConfig& config) {
  if (!config.theme_drift) return std::nullopt;
  Momento momento;
  momento.en_corriente = en_corriente();
  if (!momento.en_corriente) return std::nullopt;
  if (sigue_al_gradiente(config)) {
    momento.tiempo_del_gradiente = reloj::tiempo_del_gradiente(config);
  } else {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() >= 0) {
      momento.segundos =
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
    }
  }
  return paso_de_deriva_en(config, momento);
}

bool deriva_paso_nuevo(const NuroConfig& config) {
  static std::atomic<std::uint32_t> last{kNoStepSeen};
  const auto step = paso_de_deriva_ahora(config);
  if (!step) return false;
  const std::uint32_t previous = last.exchange(*step);
  return *step != previous && previous != kNoStepSeen;
}

bool accent_is_gradient(std::string_view accent) { return detail::trim(accent) == "gradient"; }

bool sigue_al_gradiente(const NuroConfig& config) {
  return accent_is_gradient(config.accent) && !config.palette.contains("accent");
}

std::optional<Rgb> parse_hex_rgb(std::string_view text) {
  std::string_view s = detail::trim(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  for (const char c : s) {
    if (hex_digit(c) < 0) return std::nullopt;
  }
  const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
  if (s.size() == 6) {
    return Rgb{u8(hex_digit(s[0]) * 16 + hex_digit(s[1])), u8(hex_digit(s[2]) * 16 + hex_digit(s[3])),
               u8(hex_digit(s[4]) * 16 + hex_digit(s[5]))};
  }
  if (s.size() == 3) return Rgb{u8(hex_digit(s[0]) * 17), u8(hex_digit(s[1]) * 17), u8(hex_digit(s[2]) * 17)};
  return std::nullopt;
}

std::optional<Rgb> accent_rgb(std::string_view accent) {
  const std::string_view s = detail::trim(accent);
  if (s == "default" || s == "gradient") return std::nullopt;
  for (const auto& named : kAccents) {
    if (s == named.name) return parse_hex_rgb(named.colour);
  }
  return parse_hex_rgb(s);
}

std::optional<std::string> accent_hex(std::string_view accent) {
  const auto rgb = accent_rgb(accent);
  if (!rgb) return std::nullopt;
  return fmt::format("#{:02X}{:02X}{:02X}", rgb->r, rgb->g, rgb->b);
}

bool is_palette_slot(std::string_view name) {
  const std::string_view s = detail::trim(name);
  for (const auto slot : kPaletteSlots) {
    if (s == slot) return true;
  }
  return false;
}

std::expected<void, std::string> validate_accent(std::string_view accent) {
  const std::string_view s = detail::trim(accent);
  if (s == "default" || s == "gradient") return {};
  for (const auto& named : kAccents) {
    if (s == named.name) return {};
  }
  if (parse_hex_rgb(s)) return {};
  std::string names = "default";
  for (const auto& named : kAccents) names += fmt::format("|{}", named.name);
  names += "|gradient";
  return std::unexpected(fmt::format("accent inválido: {} (usar {} o un hex #RRGGBB)", s, names));
}

std::optional<std::string_view> canonical_theme_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& theme : kThemes) {
    if (lower == theme.name) return theme.canonical;
  }
  return std::nullopt;
}
}  // namespace nuro_config
