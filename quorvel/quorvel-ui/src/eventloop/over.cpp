/*
 * Reads the environment switches of the overlay path, computes the tile-aligned region that a box
 * covers, and formats the debug lines about it. The scratch line compares a scene with the one
 * remembered in EstadoOver and then replaces what is remembered, so each call reports changes
 * since the previous one.
 */
#include "quorvel_ui/detail/eventloop/over.hpp"

#include <algorithm>
#include <cmath>

#include "platform/env/env.hpp"

namespace quorvel_ui::over {
namespace {
// Only presence counts, so a variable set to "0" still switches its option on.
bool presente(const char* variable) { return platform::env::var(variable).has_value(); }
}  // namespace

bool over_off() {
  // Read at the first call and kept for the whole process, like the other switches below.
  static const bool on = presente("QUORVEL_OVER_OFF");
  return on;
}
bool over_fullframe() {
  static const bool on = presente("QUORVEL_OVER_FULLFRAME");
  return on;
}
bool over_nocache() {
  static const bool on = presente("QUORVEL_OVER_NOCACHE");
  return on;
}
bool over_debug() {
  static const bool on = presente("QUORVEL_DEBUG_OVER");
  return on;
}

std::optional<Region> region_de(std::array<float, 4> caja, float ancho, float alto) {
  // Edges move outward to whole tiles before being clamped to the frame. If the tile were 64, a
  // box from 70 to 130 would become 64 to 192.
  const float x0 = std::max(std::floor(caja[0] / kTesela) * kTesela, 0.0f);
  const float y0 = std::max(std::floor(caja[1] / kTesela) * kTesela, 0.0f);
  const float x1 = std::min(std::ceil(caja[2] / kTesela) * kTesela, ancho);
  const float y1 = std::min(std::ceil(caja[3] / kTesela) * kTesela, alto);
  // Written as negated comparisons so that NaN edges are rejected along with empty boxes.
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return Region{x0, y0, x1 - x0, y1 - y0};
}

std::string linea_recorte(const Region& region, std::uint32_t ancho, std::uint32_t alto) {
  const double parte = static_cast<double>(region.w) * region.h / (static_cast<double>(ancho) * alto) * 100;
  return fmt::format("[over] recorte {}x{} en ({},{}) — {:.1f}% del frame {}x{}", region.w, region.h,
                     region.x, region.y, parte, ancho, alto);
}

std::string linea_scratch(EstadoOver& estado, const platform::vector::Scene& escena, bool acierto, bool reusa,
                          std::uint32_t tw, std::uint32_t th) {
  std::string cambiados;
  const auto tramos = quorvel_raster::huella::huella_por_tramo(escena);
  // Sections are matched by position, so estado.tramos needs at least as many entries as the new
  // list.
  for (std::size_t i = 0; i < tramos.size(); ++i) {
    if (tramos[i].second == estado.tramos[i]) continue;
    if (!cambiados.empty()) cambiados += ',';
    cambiados += tramos[i].first;
    estado.tramos[i] = tramos[i].second;
  }
  if (cambiados.empty()) cambiados = "nada";
  std::vector<float> coords = quorvel_raster::huella::coords_de_paths(escena);
  std::string diferencias;
  const std::size_t comunes = std::min(coords.size(), estado.coords.size());
  // At most six differences are written, and only over the common length.
  for (std::size_t i = 0, escritas = 0; i < comunes && escritas < 6; ++i) {
    // NaN differs from everything, itself included.
    if (coords[i] == estado.coords[i]) continue;
    if (escritas++ > 0) diferencias += ' ';
    diferencias += fmt::format("[{}] {}→{}", i, estado.coords[i], coords[i]);
  }
  estado.coords = std::move(coords);
  return fmt::format("[over] {} scratch {}x{} reusa={} cambió: {} | {}", acierto ? "ACIERTO" : "falla  ", tw,
                     th, reusa, cambiados, diferencias);
}
}  // namespace quorvel_ui::over
