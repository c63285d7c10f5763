/*
 * Gathers layer statistics per drawn tree and reports them about once a second to stderr and a
 * text file. `sonda_capas_activa` answers whether measuring is on, from an environment variable or
 * a marker file. `reportar_capas` merges each sample into a mutex-guarded list grouped by node
 * count, and prints and empties that list when the interval is over. The highest peak is kept
 * apart and survives every report.
 */
#include "quorvel_compositor/render/informe_capas.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/env/env.hpp"
#include "platform/fsutil/files.hpp"

namespace quorvel_compositor::render::medicion {
namespace {
using Clock = std::chrono::steady_clock;
constexpr const char* kMarcador = "/tmp/quorvel-capas";
constexpr const char* kInforme = "/tmp/quorvel-capas.txt";

std::atomic<std::size_t> g_max_capas{4};
std::atomic<std::uint64_t> g_pico_historico{0};

// Last marker check and its time, so that the file system is asked at most about once a second.
struct Marcador {
  std::mutex mutex;
  std::optional<std::pair<bool, Clock::time_point>> cache;
};
Marcador& marcador() {
  static Marcador m;
  return m;
}

struct Informe {
  std::mutex mutex;
  std::vector<reportar_capas_detalle::Forma> formas;
  std::uint64_t ultimo_ms = 0;
  std::optional<Clock::time_point> inicio;
};
Informe& informe() {
  static Informe i;
  return i;
}
}  // namespace

namespace reportar_capas_detalle {
bool flag_entorno(const char* name) {
  const auto value = platform::env::var(name);
  return value.has_value() && *value != "0";
}

bool marcador_valido(const std::string& path) {
  // `lstat` does not follow links, so a symbolic link is refused, as is a file owned by another
  // user.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// The node count alone identifies a tree: samples with equal `nodos` share an entry, where counts
// add up and the peak keeps its maximum.
void acumular(std::vector<Forma>& formas, std::uint64_t pico, std::uint64_t dibujadas, std::uint64_t img_nodos,
              std::size_t nodos) {
  for (Forma& f : formas) {
    if (f.nodos != nodos) continue;
    f.veces += 1;
    f.img_dibujadas += dibujadas;
    f.img_nodos += img_nodos;
    f.pico = std::max(f.pico, pico);
    return;
  }
  formas.push_back(Forma{nodos, 1, dibujadas, img_nodos, pico});
}

// Takes the list by value because it sorts it, most frequent first and ties in order of arrival.
// An entry of 12 nodes seen 3 times, with 4 of 6 images drawn and peak 2, reads "12n×3 img 4/6
// prof 2".
std::string linea(std::vector<Forma> formas, std::uint64_t pico_historico) {
  std::stable_sort(formas.begin(), formas.end(), [](const Forma& a, const Forma& b) { return a.veces > b.veces; });
  std::string unidas;
  for (std::size_t i = 0; i < formas.size(); ++i) {
    const Forma& f = formas[i];
    if (i > 0) unidas += " | ";
    unidas += fmt::format("{}n×{} img {}/{} prof {}", f.nodos, f.veces, f.img_dibujadas, f.img_nodos, f.pico);
  }
  return fmt::format("quorvel-capas · en 1s por árbol: {} · pico histórico {}", unidas, pico_historico);
}

bool anexar(const std::string& path, const std::string& line) {
  return platform::fsutil::append_to_own_file(path, line + "\n").has_value();
}
}  // namespace reportar_capas_detalle

void set_max_capas(std::size_t n) {
  // Zero is ignored and the previous limit stays. Relaxed order suffices, as no other data is
  // published through this value.
  if (n != 0) g_max_capas.store(n, std::memory_order_relaxed);
}

std::size_t max_capas() { return g_max_capas.load(std::memory_order_relaxed); }

bool sonda_capas_activa() {
  static const bool entorno = reportar_capas_detalle::flag_entorno("QUORVEL_DEBUG_CAPAS");
  if (entorno) return true;
  Marcador& m = marcador();
  const std::lock_guard lock(m.mutex);
  const auto now = Clock::now();
  // The cast truncates, so a count of 0 means the cached answer is under one second old.
  if (m.cache && std::chrono::duration_cast<std::chrono::seconds>(now - m.cache->second).count() == 0) {
    return m.cache->first;
  }
  const bool existe = reportar_capas_detalle::marcador_valido(kMarcador);
  m.cache = {existe, now};
  return existe;
}

void reportar_capas(std::size_t pico, std::size_t dibujadas, std::size_t img_nodos, std::size_t nodos) {
  Informe& r = informe();
  const std::lock_guard lock(r.mutex);
  reportar_capas_detalle::acumular(r.formas, pico, dibujadas, img_nodos, nodos);
  std::uint64_t previo = g_pico_historico.load();
  // A failed exchange reloads `previo`, so the loop ends once the stored peak is at least `pico`,
  // and a lower value never overwrites a higher one.
  while (previo < pico && !g_pico_historico.compare_exchange_weak(previo, pico)) {
  }
  const auto now = Clock::now();
  // The first sample starts the clock and so never prints by itself.
  if (!r.inicio) r.inicio = now;
  const auto t = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - *r.inicio).count());
  const std::uint64_t desde = t > r.ultimo_ms ? t - r.ultimo_ms : 0;
  // Checked only when a sample arrives, so an interval may run longer. With samples at 0, 400 and
  // 1100 ms the third one prints all three, and the next report needs one at 2100 or later.
  if (desde <= 999) return;
  r.ultimo_ms = t;
  const std::string line = reportar_capas_detalle::linea(r.formas, g_pico_historico.load());
  std::fprintf(stderr, "%s\n", line.c_str());
  reportar_capas_detalle::anexar(kInforme, line);
  r.formas.clear();
}
}  // namespace quorvel_compositor::render::medicion
