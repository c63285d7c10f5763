#include "quorvel_ui/detail/rueda.hpp"

#include <atomic>
#include <optional>
#include <string_view>
#include <utility>

#include "nuro_config/nuro_config.hpp"
#include "nuro_config/watcher.hpp"
#include "platform/env/env.hpp"
#include "platform/unicode/properties.hpp"
#include "quorvel_entrada/rueda.hpp"

namespace quorvel_ui::rueda {
namespace {
/// The desktop that turns the wheel for its applications.
constexpr std::string_view kEscritorio = "tessolin";

bool igual_sin_caja(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto baja = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (baja(a[i]) != baja(b[i])) return false;
  }
  return true;
}

void aplicar(const nuro_config::NuroConfig& config) {
  quorvel_entrada::fijar_politica_rueda(config.entrada.raton_natural(), config.entrada.touchpad_natural());
}

// Set by the first seeding; a later or concurrent call returns at once.
std::atomic<bool> UNA_VEZ{false};
// Lives, with its callback, until the process ends.
std::optional<nuro_config::ConfigWatcher> WATCHER;
}  // namespace

bool la_sesion_ya_aplica_la_rueda() {
  const auto valor = platform::env::var("XDG_CURRENT_DESKTOP");
  if (!valor) return false;
  std::string_view resto = *valor;
  for (;;) {
    const auto corte = resto.find(':');
    if (igual_sin_caja(platform::unicode::trim(resto.substr(0, corte)), kEscritorio)) return true;
    if (corte == std::string_view::npos) return false;
    resto.remove_prefix(corte + 1);
  }
}

void sembrar_politica_rueda() {
  if (UNA_VEZ.exchange(true)) return;
  if (la_sesion_ya_aplica_la_rueda()) {
    quorvel_entrada::fijar_politica_rueda(false, false);
    return;
  }
  aplicar(nuro_config::NuroConfig::load());
  // Runs on the watcher's thread; it touches only the two policy bytes.
  auto watcher = nuro_config::ConfigWatcher::spawn([](nuro_config::NuroConfig config) { aplicar(config); });
  if (watcher) WATCHER.emplace(std::move(*watcher));
}
}  // namespace quorvel_ui::rueda
