/*
 * Warns when updates or views take longer than a threshold, without repeating itself for every
 * slow call. The avisar functions hand each measurement to the thread's Vigia, which counts it per
 * site or name and returns a line only for the first overrun or a new worst one. The thresholds
 * come from the environment.
 */
#include "quorvel_ui/detail/eventloop/vigia.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "platform/env/env.hpp"
#include "quorvel_hal/aviso.hpp"

namespace quorvel_ui::eventloop::vigia {
namespace {
// Each thread keeps its own counts and worst times, so no lock is needed.
Vigia& vigia() {
  thread_local Vigia v;
  return v;
}
}  // namespace

namespace detail {
// "+250" gives 250, while "+-5" and "12x" give the default. Zero and negative numbers are returned
// as they are and make anotar ignore every measurement.
double umbral_de(const std::optional<std::string>& texto, double defecto) {
  if (!texto || texto->empty()) return defecto;
  std::string_view t = *texto;
  // One leading plus sign is allowed, but not before another sign.
  if (t.front() == '+') {
    t.remove_prefix(1);
    if (t.empty() || t.front() == '-') return defecto;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Out of range counts as no number, like any other text that is not one.
  if (error != std::errc{} || end != t.data() + t.size()) return defecto;
  return value;
}

std::string sitio_de(const std::source_location& donde) {
  return fmt::format("{}:{}", nombre_corto(donde.file_name()), donde.line());
}
}  // namespace detail

double umbral_ms() {
  static const double umbral = detail::umbral_de(platform::env::var("QUORVEL_UI_SLOW_MS"), 100);
  return umbral;
}

double umbral_view_ms() {
  static const double umbral =
      detail::umbral_de(platform::env::var("QUORVEL_UI_SLOW_VIEW_MS"), 1000.0 / 60.0);
  return umbral;
}

std::string_view nombre_corto(std::string_view path) {
  constexpr std::string_view kRaiz = "quorvel-ui/";
  // Searches from the end, so "a/quorvel-ui/src/x.cpp" becomes "src/x.cpp" even if the root name
  // also occurs earlier. Other paths stay whole.
  const auto at = path.rfind(kRaiz);
  return at == std::string_view::npos ? path : path.substr(at + kRaiz.size());
}

// Returns the overrun count when it is worth a message. With a threshold of 100, times of 120, 110
// and 150 return 1, nothing and 3: the second is counted silently.
std::optional<std::uint32_t> Vigia::anotar(const std::string& sitio, double ms, double umbral) {
  // The negated comparison also discards a NaN time.
  if (umbral <= 0 || !(ms >= umbral)) return std::nullopt;
  Peor& peor = sitios[sitio];
  peor.veces += 1;
  if (peor.veces != 1 && !(ms > peor.ms)) return std::nullopt;
  peor.ms = ms;
  return peor.veces;
}

std::optional<std::string> Vigia::registrar(const std::string& sitio, double ms, double umbral) {
  const auto veces = anotar(sitio, ms, umbral);
  if (!veces) return std::nullopt;
  if (*veces == 1) {
    return fmt::format(
        "quorvel: update bloqueó el hilo de UI {:.0f} ms ({}) — el trabajo pesado va a un worker (ver "
        "COMPUTO-FUERA-DEL-HILO-UI.md)",
        ms, sitio);
  }
  return fmt::format("quorvel: update bloqueó el hilo de UI {:.0f} ms ({}) — peor de {} veces en este sitio",
                     ms, sitio, *veces);
}

// Shares the map with registrar, so a view name equal to a site string would merge their counts.
std::optional<std::string> Vigia::registrar_vista(const std::string& nombre, double ms, double umbral) {
  const auto veces = anotar(nombre, ms, umbral);
  if (!veces) return std::nullopt;
  // A view of 50 ms caps the rate at 20 fps; the lower bound on ms keeps the division finite.
  const double techo = 1000 / std::max(ms, 1e-9);
  if (*veces == 1) {
    return fmt::format(
        "quorvel: {} tardó {:.1f} ms y corre en CADA cuadro — si la ventana repinta en continuo, eso es un "
        "techo "
        "de {:.0f} fps; el trabajo pesado se precomputa en `update` o va a un worker (ver "
        "COMPUTO-FUERA-DEL-HILO-UI.md)",
        nombre, ms, techo);
  }
  return fmt::format("quorvel: {} tardó {:.1f} ms (techo {:.0f} fps) — peor de {} cuadros", nombre, ms, techo,
                     *veces);
}

void avisar(const std::string& sitio, double ms, double umbral) {
  if (const auto linea = vigia().registrar(sitio, ms, umbral)) quorvel_hal::aviso::escribir("{}", *linea);
}

void avisar_vista(std::string_view nombre, double ms, double umbral) {
  if (const auto linea = vigia().registrar_vista(std::string(nombre), ms, umbral)) {
    quorvel_hal::aviso::escribir("{}", *linea);
  }
}

// Records nothing in the Vigia, so the next slow view still counts as the first overrun.
void avisar_vista_primera(std::string_view nombre, double ms) {
  quorvel_hal::aviso::escribir(
      "quorvel: el primer {} tardó {:.1f} ms — incluye cachés frías (fuentes), así que todavía no dice nada "
      "sobre "
      "el régimen. Si se repite, se avisa de nuevo",
      nombre, ms);
}

// Stays true on each thread until false is assigned through the reference.
bool& primer_view() {
  thread_local bool primero = true;
  return primero;
}
}  // namespace quorvel_ui::eventloop::vigia
