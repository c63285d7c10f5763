#pragma once

// Frame performance: the counters the frame pipeline keeps, the sample of each full frame and the
// report written every N samples while `QUORVEL_PERF` asks for it, and the listing of subtrees that
// want a repaint boundary while `QUORVEL_BOUNDARY_HINT` does.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quorvel_compositor/render/sugerencia.hpp"

namespace quorvel_ui::eventloop::perf {
/// Retained frames drawn by the process.
extern std::atomic<std::uint64_t> RETENIDOS;
/// Acquires that found the window occluded.
extern std::atomic<std::uint64_t> OCLUIDOS;
/// Set by the one view census of the process.
extern std::atomic<bool> CENSO_HECHO;

/// Per-thread slots of the UI thread: the other work since the last frame (µs) and the end of the
/// previous frame.
std::uint64_t& otros();
std::optional<std::chrono::steady_clock::time_point>& fin_previo();

/// Times one handler step and adds it to `otros()` when it ends; does nothing unless `activo`.
class CronometroOtros {
 public:
  explicit CronometroOtros(bool activo);
  ~CronometroOtros();
  CronometroOtros(const CronometroOtros&) = delete;
  CronometroOtros& operator=(const CronometroOtros&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> inicio_;
};

/// The measures of one full frame; times in microseconds.
struct FrameSample {
  double view = 0, mount = 0, layout = 0, paint = 0, raster = 0, gpu = 0;
  double over_paint = 0, over_texture = 0, over_raster = 0, submit = 0, present = 0;
  double acquire = 0, between_frames = 0, other_work = 0, total = 0;
  std::size_t nodes = 0;
  std::uint64_t boundary_hits = 0, boundary_misses = 0;
  /// Allocations and bytes allocated in the view, mount, layout and paint phases and the rest of
  /// the frame, in that order.
  std::array<std::uint64_t, 5> allocations{};
  std::array<std::uint64_t, 5> bytes{};
  bool over_cache_hit = false;
  bool skipped = false;
  bool layout_recycled = false;
  bool recycled_tree_found = false;
  bool previous_layout_found = false;
};

/// Samples per report (`QUORVEL_PERF`); none: the report is off. Read once.
std::optional<std::uint64_t> interval();
/// Frames between boundary listings (`QUORVEL_BOUNDARY_HINT`); none: off. Read once.
std::optional<std::uint64_t> boundary_hint();
/// Keeps one full frame's sample and writes the report once `interval()` samples are in.
void submit(const FrameSample& sample);
/// Writes the report line of `samples`; nothing for none.
void report(std::span<const FrameSample> samples);
/// The size of one view record, for the report.
void set_tam_view(std::size_t bytes);
/// The one census of the process: views, and views with their rarely used part.
void set_censo(std::size_t views, std::size_t views_with_rare);
/// Lists, on standard output every `boundary_hint()` frames, the unchanged subtrees of this frame.
void reportar_boundaries(std::span<const quorvel_compositor::sugerencia::SugerenciaBoundary> suggestions);

namespace detail {
/// What the report line needs besides the samples.
struct Contexto {
  std::uint64_t tam_view = 0;
  std::uint64_t views = 0;
  std::uint64_t views_with_rare = 0;
  /// Retained and occluded frames since the previous report.
  std::uint64_t retenidos = 0;
  std::uint64_t ocluidos = 0;
  /// Some allocation was counted in the process, so the counting allocator is in.
  bool alloc_contado = false;
};
/// The report line of at least one sample.
std::string linea(std::span<const FrameSample> samples, const Contexto& contexto);
/// A switch's period as the environment gives it: off unset, empty or "0"; an unsigned decimal with
/// an optional plus sign, else (or below 2) `defecto`.
std::optional<std::uint64_t> periodo_de(const std::optional<std::string>& texto, std::uint64_t defecto);
}  // namespace detail
}  // namespace quorvel_ui::eventloop::perf
