#pragma once

// The slow-call watcher. Every call into the application's `update`, `view` and overlay view goes
// through here: it is timed against a threshold from the environment and a warning line is written
// the first time a call site is slow and again each time it is slower than ever before there.

#include <chrono>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quorvel_ui::eventloop::vigia {
/// The slow-update threshold in milliseconds (`QUORVEL_UI_SLOW_MS`, 100); 0 or below is off.
double umbral_ms();
/// The slow-view threshold in milliseconds (`QUORVEL_UI_SLOW_VIEW_MS`, 1000/60); 0 or below is off.
double umbral_view_ms();

/// The worst case seen at one call site.
struct Peor {
  double ms = 0;
  /// Slow occurrences at the site; wraps.
  std::uint32_t veces = 0;
};

/// Worst cases by call site; one per thread.
struct Vigia {
  std::unordered_map<std::string, Peor> sitios;

  /// Records a slow `update` at `sitio`; the warning to write, if this is its first or worst case.
  std::optional<std::string> registrar(const std::string& sitio, double ms, double umbral);
  /// The same for a view call named `nombre`.
  std::optional<std::string> registrar_vista(const std::string& nombre, double ms, double umbral);

 private:
  /// Counts one slow occurrence; the count when it is the site's first or a new worst one.
  std::optional<std::uint32_t> anotar(const std::string& sitio, double ms, double umbral);
};

/// The path after the last "quorvel-ui/" in it, or the whole path.
std::string_view nombre_corto(std::string_view path);

/// Registers a slow update at `sitio` and writes its warning, if any.
void avisar(const std::string& sitio, double ms, double umbral);
/// Registers a slow view call and writes its warning, if any.
void avisar_vista(std::string_view nombre, double ms, double umbral);
/// The warning of this thread's first slow `view`, which warm caches do not yet explain.
void avisar_vista_primera(std::string_view nombre, double ms);
/// Whether this thread's first slow `view` is still to come; false once it has been reported.
bool& primer_view();

namespace detail {
using Clock = std::chrono::steady_clock;

/// Whether calls under this threshold are timed: off at 0 or below; a NaN times and never warns.
inline bool cronometra(double umbral) { return !(umbral <= 0); }
inline double ms_desde(Clock::time_point inicio) {
  return std::chrono::duration<double, std::milli>(Clock::now() - inicio).count();
}
/// A threshold as the environment gives it: the whole text read as a double, else `defecto`.
double umbral_de(const std::optional<std::string>& texto, double defecto);
/// "{short file}:{line}" of a call site.
std::string sitio_de(const std::source_location& donde);
}  // namespace detail

template <class A, class Model, class Msg, class Handle>
Model aplicar_update(A& app, Model model, Msg msg, Handle& handle,
                     std::source_location donde = std::source_location::current()) {
  const double umbral = umbral_ms();
  if (!detail::cronometra(umbral)) return app.update(std::move(model), std::move(msg), handle);
  const auto inicio = detail::Clock::now();
  Model nuevo = app.update(std::move(model), std::move(msg), handle);
  const double ms = detail::ms_desde(inicio);
  if (ms >= umbral) avisar(detail::sitio_de(donde), ms, umbral);
  return nuevo;
}

template <class A, class Model>
auto aplicar_view(A& app, const Model& model) {
  const double umbral = umbral_view_ms();
  if (!detail::cronometra(umbral)) return app.view(model);
  const auto inicio = detail::Clock::now();
  auto view = app.view(model);
  const double ms = detail::ms_desde(inicio);
  if (ms >= umbral) {
    if (std::exchange(primer_view(), false)) {
      avisar_vista_primera("view()", ms);
    } else {
      avisar_vista("view()", ms, umbral);
    }
  }
  return view;
}

template <class A, class Model>
auto aplicar_view_overlay(A& app, const Model& model) {
  const double umbral = umbral_view_ms();
  if (!detail::cronometra(umbral)) return app.view_overlay(model);
  const auto inicio = detail::Clock::now();
  auto view = app.view_overlay(model);
  const double ms = detail::ms_desde(inicio);
  if (ms >= umbral) avisar_vista("view_overlay()", ms, umbral);
  return view;
}
}  // namespace quorvel_ui::eventloop::vigia
