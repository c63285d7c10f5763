#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nuro_config/json_io.hpp"
#include "nuro_config/nuro_config.hpp"

namespace nuro_config::reloj {
/// The end (or start) of a take; times in seconds since the epoch.
struct Estaca {
  std::uint32_t n = 0;
  double hora = 0;                     ///< clock time at the stake
  double gradiente = 0;                ///< gradient time at the stake
  std::optional<std::uint32_t> desde;  ///< the stake the take that ended here had started from
  double creada = 0;                   ///< real time at which the stake was made
  std::string archivo;                 ///< the file recorded for the take; empty for a starting stake
  friend bool operator==(const Estaca&, const Estaca&) = default;
};

/// The staged clock and gradient of a recording, shared through one file.
struct RelojDeGrabacion {
  bool grabando = false;
  double real_inicio = 0;
  double hora_inicio = 0;
  double gradiente_inicio = 0;
  double velocidad = 0;
  std::uint32_t arco = 0;  ///< 0: the desktop's own span
  std::string hora_pedida;
  double hora_fin = 0;
  double gradiente_fin = 0;
  std::vector<Estaca> estacas;
  std::optional<std::uint32_t> desde;
  std::optional<std::uint32_t> toma_desde;

  /// The first stake with that number.
  const Estaca* estaca(std::uint32_t n) const;
  /// The stake number the next take starts from: `desde` when it names a stake, else `toma_desde`.
  std::optional<std::uint32_t> partida() const;
  /// One more than the greatest stake number (wrapping), 0 without stakes.
  std::uint32_t proxima() const;
  friend bool operator==(const RelojDeGrabacion&, const RelojDeGrabacion&) = default;
};

/// The file form: keys in declaration order, absent optionals as null.
platform::json::OrderedValue to_json(const Estaca& value);
platform::json::OrderedValue to_json(const RelojDeGrabacion& value);
/// The pretty-printed file content.
std::string to_file_text(const RelojDeGrabacion& value);

/// "<base>/.local/state/nuro/reloj-de-grabacion.json", or the file in the per-user state (else
/// local data) directory of "nuro" when no base is given.
std::optional<std::filesystem::path> ruta_del_reloj(const std::optional<std::filesystem::path>& base);
/// The clock on disk; the default clock on any failure.
RelojDeGrabacion reloj_de_grabacion_en(const std::optional<std::filesystem::path>& base);
/// The clock at the default location through a process-wide cache of 500 ms.
RelojDeGrabacion reloj_de_grabacion();
/// The same, with the instant of the call given.
RelojDeGrabacion reloj_de_grabacion_a(std::chrono::steady_clock::time_point now);

/// Seconds since the epoch now, with fraction; 0 before the epoch.
double reloj_real();
/// The clock time now: real time, shifted while recording.
double reloj_ahora();
/// min(`accent_gradient_speed`, 1000) / 100.
double velocidad_del_escritorio(const NuroConfig& config);
/// The gradient time at real time `x`.
double gradiente_en(const RelojDeGrabacion& reloj, const NuroConfig& config, double x);
/// The gradient time now, from the cached clock.
double tiempo_del_gradiente(const NuroConfig& config);
/// The gradient span now: the take's own while recording with one, else the configuration's.
std::uint32_t arco_del_gradiente(const NuroConfig& config);
/// A trimmed local "YYYY-MM-DD[ HH:MM[:SS]]" as seconds since the epoch; none for a time that does not
/// exist locally; the earlier instant for one that occurs twice.
std::optional<std::int64_t> leer_hora_falsa(std::string_view text);

/// The clock with a take started at real time `x`.
RelojDeGrabacion arranque(const RelojDeGrabacion& reloj, const NuroConfig& config, double x);
/// The clock with the running take closed at `x`; unchanged when none runs.
RelojDeGrabacion cierre(const RelojDeGrabacion& reloj, double x);
/// The clock closed at `x` with a new stake for `archivo`.
RelojDeGrabacion clavar(const RelojDeGrabacion& reloj, double x, std::string_view archivo);
/// The clock without the given stakes (the chain of `desde` repaired), and their non-empty files.
std::pair<RelojDeGrabacion, std::vector<std::string>> quitar_estacas(
    const RelojDeGrabacion& reloj, const std::vector<std::uint32_t>& numeros);

/// Writes the clock, ignoring failures; the previous file stays whole when a write fails. A file that
/// did not load is first moved to a dated sibling, with a warning on standard error.
void guardar(const RelojDeGrabacion& reloj, const std::optional<std::filesystem::path>& base);
void empezar_grabacion_en(const std::optional<std::filesystem::path>& base, const NuroConfig& config);
void terminar_grabacion_en(const std::optional<std::filesystem::path>& base);
void clavar_estaca_en(const std::optional<std::filesystem::path>& base, std::string_view archivo);
/// At the default location: the next take starts from that stake, when it exists.
void elegir_estaca(std::optional<std::uint32_t> n);
/// At the default location: no take, no stakes.
void borrar_estacas();
/// At the default location: removes the stakes; their non-empty files.
std::vector<std::string> borrar_tomas(const std::vector<std::uint32_t>& numeros);
}  // namespace nuro_config::reloj
