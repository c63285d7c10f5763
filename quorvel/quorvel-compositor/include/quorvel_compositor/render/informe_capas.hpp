#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel_compositor::render::medicion {
/// Sets the process-wide limit on blend and opacity layers one paint may open; 0 is ignored.
void set_max_capas(std::size_t n);
/// The layer limit, 4 until changed.
std::size_t max_capas();
/// Whether the layer probe is on: `QUORVEL_DEBUG_CAPAS` set and not "0", or the marker file
/// "/tmp/quorvel-capas" present (looked up at most once a second).
bool sonda_capas_activa();
/// Records one paint call and, at most once a second, prints the summary to standard error and
/// appends it to "/tmp/quorvel-capas.txt".
void reportar_capas(std::size_t pico, std::size_t dibujadas, std::size_t img_nodos, std::size_t nodos);

namespace reportar_capas_detalle {
/// The statistics of one tree shape since the last report, keyed by its node count.
struct Forma {
  std::size_t nodos = 0;
  std::uint64_t veces = 0;
  std::uint64_t img_dibujadas = 0;
  std::uint64_t img_nodos = 0;
  std::uint64_t pico = 0;
};

/// The environment flag's rule: set, valid Unicode and not exactly "0".
bool flag_entorno(const char* name);
/// Whether `path` switches the probe on: a regular file (not a symbolic link) of the current user.
bool marcador_valido(const std::string& path);
/// Adds one call to the shapes.
void acumular(std::vector<Forma>& formas, std::uint64_t pico, std::uint64_t dibujadas, std::uint64_t img_nodos,
              std::size_t nodos);
/// The report line for `formas` (sorted by calls, stably) and the historical peak.
std::string linea(std::vector<Forma> formas, std::uint64_t pico_historico);
/// Appends `line` and a newline to `path` without following a symbolic link and only into a file of
/// the current user; false when that was not possible.
bool anexar(const std::string& path, const std::string& line);
}  // namespace reportar_capas_detalle
}  // namespace quorvel_compositor::render::medicion
