/*
 * Collects per-frame timing samples and writes a one-line summary once enough have arrived. A
 * sample goes through submit into a buffer of its thread; when that is full, report adds the
 * shared counters and detail::linea formats means, percentiles and rates. The helpers for time
 * spent outside frames and the boundary hints keep their own per-thread state. Periods come from
 * environment variables, and without them submit and reportar_boundaries do nothing.
 */
#include "quorvel_ui/detail/eventloop/perf.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "platform/env/env.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_ui/detail/alloc.hpp"

namespace quorvel_ui::eventloop::perf {
// Treated as running totals: report prints only their growth since the previous report.
std::atomic<std::uint64_t> RETENIDOS{0};
std::atomic<std::uint64_t> OCLUIDOS{0};
std::atomic<bool> CENSO_HECHO{false};

namespace {
// Holds the last value stored by set_tam_view; reports read it without resetting it.
std::atomic<std::uint64_t> TAM_VIEW{0};
std::atomic<std::uint64_t> CENSO_VIEWS{0};
std::atomic<std::uint64_t> CENSO_RAROS{0};
// `RETENIDOS` and `OCLUIDOS` at the previous report.
std::atomic<std::uint64_t> PREVIO_RETENIDOS{0};
std::atomic<std::uint64_t> PREVIO_OCLUIDOS{0};

// One buffer per thread, so submit needs no lock, and a report covers only the frames of the
// thread that filled it.
std::vector<FrameSample>& buf() {
  thread_local std::vector<FrameSample> samples;
  return samples;
}

std::uint64_t& cuadros_boundary() {
  thread_local std::uint64_t cuadros = 0;
  return cuadros;
}

/// Mean and 95th percentile of one field over the samples.
struct Serie {
  double media = 0;
  double p95 = 0;
};

// An empty span would divide zero by zero; report turns empty spans away before any mean is taken.
template <class F>
double media(std::span<const FrameSample> samples, F&& field) {
  double sum = 0;
  for (const auto& s : samples) sum += static_cast<double>(field(s));
  return sum / static_cast<double>(samples.size());
}

// Sorts a copy of the field, leaving the samples in frame order, which the boundary counts in
// linea depend on.
template <class F>
Serie serie(std::span<const FrameSample> samples, F&& field) {
  std::vector<double> values;
  values.reserve(samples.size());
  for (const auto& s : samples) values.push_back(static_cast<double>(field(s)));
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  // Truncates to an index: with 10 samples 9.5 becomes 9, the largest value. The span must not be
  // empty, or n - 1 wraps around.
  const auto at = std::min(static_cast<std::size_t>(0.95 * static_cast<double>(n)), n - 1);
  return {media(samples, field), values[at]};
}

template <class F>
std::size_t cuantas(std::span<const FrameSample> samples, F&& flag) {
  return static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), flag));
}

std::uint64_t total_de(const std::array<std::uint64_t, 5>& phases) {
  std::uint64_t sum = 0;
  for (const auto v : phases) sum += v;
  return sum;
}

// Stops at zero instead of wrapping when a counter is lower than its earlier reading.
std::uint64_t restar(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
}  // namespace

// Microseconds added up by the CronometroOtros objects of this thread. The sum grows until someone
// assigns through the reference.
std::uint64_t& otros() {
  thread_local std::uint64_t us = 0;
  return us;
}

// Stays empty on each thread until a caller stores a time through the reference.
std::optional<std::chrono::steady_clock::time_point>& fin_previo() {
  thread_local std::optional<std::chrono::steady_clock::time_point> fin;
  return fin;
}

// An inactive timer never reads the clock, and its destructor adds nothing.
CronometroOtros::CronometroOtros(bool activo) {
  if (activo) inicio_ = std::chrono::steady_clock::now();
}

// Adds the time between construction and the end of the scope. Active timers nested on one thread
// each add their full time, so the overlap counts twice.
CronometroOtros::~CronometroOtros() {
  if (!inicio_) return;
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - *inicio_);
  otros() += static_cast<std::uint64_t>(us.count());
}

namespace detail {
// Unset, empty and "0" turn the feature off, while text that is no usable period falls back to the
// default: "+30" gives 30, but "1", "abc" and a lone "+" give defecto. A returned period is
// therefore at least 2, provided the default is.
std::optional<std::uint64_t> periodo_de(const std::optional<std::string>& texto, std::uint64_t defecto) {
  if (!texto || texto->empty() || *texto == "0") return std::nullopt;
  std::string_view t = *texto;
  if (t.front() == '+') t.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  // from_chars takes digits only (no sign, no blanks) and reports overflow.
  if (t.empty() || error != std::errc{} || end != t.data() + t.size() || value < 2) return defecto;
  return value;
}

// Needs at least one sample, since it reads the first and last ones and divides by the count.
std::string linea(std::span<const FrameSample> s, const Contexto& c) {
  const auto n = s.size();
  std::size_t nodes = 0;
  for (const auto& x : s) nodes = std::max(nodes, x.nodes);
  const Serie total = serie(s, [](const auto& x) { return x.total; });
  const Serie view = serie(s, [](const auto& x) { return x.view; });
  const Serie mount = serie(s, [](const auto& x) { return x.mount; });
  const Serie layout = serie(s, [](const auto& x) { return x.layout; });
  const Serie paint = serie(s, [](const auto& x) { return x.paint; });
  const Serie raster = serie(s, [](const auto& x) { return x.raster; });
  const Serie gpu = serie(s, [](const auto& x) { return x.gpu; });
  const Serie present = serie(s, [](const auto& x) { return x.present; });
  const Serie acquire = serie(s, [](const auto& x) { return x.acquire; });
  const Serie entre = serie(s, [](const auto& x) { return x.between_frames; });
  const double eventos = media(s, [](const auto& x) { return x.other_work; });
  const double over_paint = media(s, [](const auto& x) { return x.over_paint; });
  const double over_tex = media(s, [](const auto& x) { return x.over_texture; });
  const double over_raster = media(s, [](const auto& x) { return x.over_raster; });
  const double submit = media(s, [](const auto& x) { return x.submit; });
  // Idle time is what remains between frames after event work; the clamp covers event work that
  // exceeds the measured gap.
  const double ocio = std::max(0.0, entre.media - eventos);
  // Wall time per frame in microseconds: 10000 between frames, 667 to acquire and 6000 in total
  // make 16667, or about 60 fps.
  const double pared = entre.media + acquire.media + total.media;
  const double fps = pared > 0 ? 1'000'000 / pared : 0;

  std::string raro;
  if (c.views > 0) {
    raro = fmt::format(" rare={}/{}({:.0f}%)", c.views_with_rare, c.views,
                       static_cast<double>(c.views_with_rare) * 100 / static_cast<double>(c.views));
  }
  std::string salteados;
  const std::size_t skipped = cuantas(s, [](const auto& x) { return x.skipped; });
  if (skipped > 0 || c.retenidos > 0 || c.ocluidos > 0) {
    salteados =
        fmt::format(" | salteados {}/{} retenidos {} tapados {}", skipped, n, c.retenidos, c.ocluidos);
  }
  std::string boundary;
  // The samples carry cumulative hit and miss counts, so the last minus the first gives the
  // window's share. Whatever was counted up to the first sample drops out: 40 at the start and 100
  // at the end print 60.
  const std::uint64_t hits = restar(s.back().boundary_hits, s.front().boundary_hits);
  const std::uint64_t misses = restar(s.back().boundary_misses, s.front().boundary_misses);
  if (hits + misses != 0) boundary = fmt::format(" | boundary {} hits / {} miss", hits, misses);
  std::string over;
  // These are means that cannot be negative, so the section disappears only when all four are
  // zero.
  if (over_paint + over_tex + over_raster + submit > 0) {
    over = fmt::format(
        " | over-paint {:.0f} over-tex {:.0f} over-raster {:.0f} over-cache {}/{} submit {:.0f}", over_paint,
        over_tex, over_raster, cuantas(s, [](const auto& x) { return x.over_cache_hit; }), n, submit);
  }
  std::string alloc = " | alloc n/a (--features quorvel-ui/perf-alloc)";
  if (c.alloc_contado) {
    // The total spans all five slots, while only the first four are printed by name.
    const Serie cuenta = serie(s, [](const auto& x) { return total_de(x.allocations); });
    const double kb = media(s, [](const auto& x) { return total_de(x.bytes); }) / 1024;
    std::array<double, 4> cuentas{};
    std::array<double, 4> kbs{};
    for (std::size_t k = 0; k < 4; ++k) {
      cuentas[k] = media(s, [k](const auto& x) { return x.allocations[k]; });
      kbs[k] = media(s, [k](const auto& x) { return x.bytes[k]; }) / 1024;
    }
    // What the four named phases leave over, which is the fifth slot. The clamp hides small
    // negative results from rounding.
    const double resto = std::max(0.0, cuenta.media - cuentas[0] - cuentas[1] - cuentas[2] - cuentas[3]);
    const double resto_kb = std::max(0.0, kb - kbs[0] - kbs[1] - kbs[2] - kbs[3]);
    alloc = fmt::format(
        " | alloc {:.0f}/{:.0f} ({:.0f} KB) [view {:.0f}·{:.0f}K mount {:.0f}·{:.0f}K layout {:.0f}·{:.0f}K "
        "paint "
        "{:.0f}·{:.0f}K resto {:.0f}·{:.0f}K]",
        cuenta.media, cuenta.p95, kb, cuentas[0], kbs[0], cuentas[1], kbs[1], cuentas[2], kbs[2], cuentas[3],
        kbs[3], resto, resto_kb);
  }
  return fmt::format(
      "[quorvel-perf] n={} nodes={} View={}B{} | total {:.0f}/{:.0f} | view {:.0f}/{:.0f} mount "
      "{:.0f}/{:.0f} "
      "layout {:.0f}/{:.0f} paint {:.0f}/{:.0f} raster {:.0f}/{:.0f} gpu {:.0f}/{:.0f} present {:.0f}/{:.0f} "
      "µs "
      "(media/p95) | pared {:.0f} = entre {:.0f}/{:.0f} (eventos {:.0f} + ocio {:.0f}) + acquire "
      "{:.0f}/{:.0f} + "
      "total {:.0f} ⇒ {:.1f} fps | layout-reuso {}/{} mount-reciclo {}/{} layout-reciclo {}/{}{}{}{}{}",
      n, nodes, c.tam_view, raro, total.media, total.p95, view.media, view.p95, mount.media, mount.p95,
      layout.media, layout.p95, paint.media, paint.p95, raster.media, raster.p95, gpu.media, gpu.p95,
      present.media, present.p95, pared, entre.media, entre.p95, eventos, ocio, acquire.media, acquire.p95,
      total.media, fps, cuantas(s, [](const auto& x) { return x.layout_recycled; }), n,
      cuantas(s, [](const auto& x) { return x.recycled_tree_found; }), n,
      cuantas(s, [](const auto& x) { return x.previous_layout_found; }), n, salteados, boundary, over, alloc);
}
}  // namespace detail

std::optional<std::uint64_t> interval() {
  // Parsed once per process, so changing the variable later has no effect.
  static const auto n = detail::periodo_de(platform::env::var("QUORVEL_PERF"), 60);
  return n;
}

std::optional<std::uint64_t> boundary_hint() {
  static const auto p = detail::periodo_de(platform::env::var("QUORVEL_BOUNDARY_HINT"), 120);
  return p;
}

// With a period of 60, the sixtieth sample triggers the report and empties the buffer. Samples
// left over from an incomplete period are not reported.
void submit(const FrameSample& sample) {
  const auto n = interval();
  if (!n) return;
  auto& samples = buf();
  samples.push_back(sample);
  if (samples.size() < *n) return;
  report(samples);
  samples.clear();
}

void report(std::span<const FrameSample> samples) {
  if (samples.empty()) return;
  // Each total is loaded once, so the value subtracted from is also the one stored as previous.
  // Increments that arrive in between fall into the next report instead of being lost.
  const std::uint64_t retenidos = RETENIDOS.load();
  const std::uint64_t ocluidos = OCLUIDOS.load();
  // Allocation figures count as available once the global counter is nonzero; otherwise the line
  // prints its n/a text.
  const detail::Contexto contexto{
      .tam_view = TAM_VIEW.load(),
      .views = CENSO_VIEWS.load(),
      .views_with_rare = CENSO_RAROS.load(),
      .retenidos = restar(retenidos, PREVIO_RETENIDOS.exchange(retenidos)),
      .ocluidos = restar(ocluidos, PREVIO_OCLUIDOS.exchange(ocluidos)),
      .alloc_contado = alloc::ASIGNACIONES.load(std::memory_order_relaxed) != 0,
  };
  quorvel_hal::aviso::escribir("{}", detail::linea(samples, contexto));
}

void set_tam_view(std::size_t bytes) { TAM_VIEW.store(bytes); }

void set_censo(std::size_t views, std::size_t views_with_rare) {
  CENSO_VIEWS.store(views);
  CENSO_RAROS.store(views_with_rare);
}

// With a period of 120, the first 119 calls on a thread only count and the next one may print.
void reportar_boundaries(std::span<const quorvel_compositor::sugerencia::SugerenciaBoundary> suggestions) {
  const auto p = boundary_hint();
  if (!p) return;
  auto& cuadros = cuadros_boundary();
  if (cuadros + 1 < *p) {
    ++cuadros;
    return;
  }
  // Restarts the period even when there is nothing to suggest, so the next chance comes a full
  // period later.
  cuadros = 0;
  if (suggestions.empty()) return;
  std::size_t nodos = 0;
  for (const auto& s : suggestions) nodos += s.nodos;
  std::string text = fmt::format(
      "[quorvel] {} subárbol(es) quieto(s), {} nodos que se repintan de gusto — poneles "
      ".repaint_boundary(clave):\n",
      suggestions.size(), nodos);
  for (const auto& s : suggestions) text += quorvel_compositor::sugerencia::describir(s) + "\n";
  std::fputs(text.c_str(), stdout);
  // Makes the text appear at once even when stdout is buffered.
  std::fflush(stdout);
}
}  // namespace quorvel_ui::eventloop::perf
