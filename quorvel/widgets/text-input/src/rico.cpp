/*
 * Computes caret blinking and gliding, and traces unstable widths. visible_en and perseguir keep
 * no state: the caller supplies the times and feeds each returned position back in as the current
 * one while moving is true. The trace counter is shared by the whole process.
 */
#include "quorvel_widget_text_input/rico.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/fsutil/files.hpp"

namespace quorvel_widget_text_input::rico {
namespace {
constexpr double kCerca = 0.5;
constexpr double kPasoMaximo = 0.5;
constexpr const char* kTraza = "/tmp/quorvel-input-jitter.log";

std::atomic<std::uint64_t> veces{0};
}  // namespace

bool CaretEstilo::visible_en(std::uint64_t now_ms, std::uint64_t since_ms) const {
  if (!blink) return true;
  // A now_ms earlier than since_ms counts as no time passed; the unsigned subtraction would
  // otherwise wrap to a huge value.
  const std::uint64_t e = now_ms > since_ms ? now_ms - since_ms : 0;
  if (e < blink_delay_ms) return true;
  // With a delay of 500 and a period of 400, 700 ms is phase 0 and visible, 1000 ms is phase 1 and
  // hidden. A period of 0 counts as 1 to avoid dividing by zero.
  const std::uint64_t phase = (e - blink_delay_ms) / std::max<std::uint64_t>(blink_period_ms, 1);
  return phase % 2 == 0;
}

PasoCaret perseguir(double target_x, double target_y, double current_x, double current_y, bool ignore_near,
                    double dt, const CaretEstilo& style, bool immediate) {
  const PasoCaret snap{target_x, target_y, false};
  const double d = std::abs(target_x - current_x);
  if ((!ignore_near && d < kCerca) || immediate || std::abs(target_y - current_y) > kCerca || !style.chase) {
    return snap;
  }
  const double k = std::min(d / std::max<double>(style.chase_distance, 1), 1.0);
  // Blends linearly between the two time constants: near 40, far 120 and half the chase distance
  // give 80.
  const double tau = style.chase_near_ms + (static_cast<double>(style.chase_far_ms) - style.chase_near_ms) * k;
  const double u = std::exp(-dt / std::max(tau, 1.0));
  // One step covers at most half of what remains, so a long frame does not make the caret leap: dt
  // = tau would give 0.63 and is cut to 0.5.
  const double step = std::min(1 - u, kPasoMaximo);
  const PasoCaret next{current_x + (target_x - current_x) * step, current_y + (target_y - current_y) * step, true};
  // An exponential approach does not land exactly, so the snap is what ends the motion.
  if (std::abs(target_x - next.x) <= kCerca && std::abs(target_y - next.y) <= kCerca) return snap;
  return next;
}

void avisar_ancho_inestable(float previous, float nuevo) { detail::avisar_ancho_en(kTraza, veces, previous, nuevo); }

namespace detail {
void avisar_ancho_en(const std::filesystem::path& path, std::atomic<std::uint64_t>& count, float previous,
                     float nuevo) {
  // The negated comparisons also drop NaN widths.
  if (!(previous > 1) || !(std::abs(previous - nuevo) >= 1)) return;
  // The atomic increment gives each jump its own number, so concurrent callers cannot exceed the
  // limit; lines run from #0 to #199.
  const std::uint64_t n = count.fetch_add(1);
  if (n >= kMaxAvisos) return;
  // The file lives in the shared temporary directory: another user's file or a planted link is left
  // alone, and a failure costs only the line.
  (void)platform::fsutil::append_to_own_file(path, fmt::format("#{} ancho {:.1f} -> {:.1f}\n", n, previous, nuevo));
}
}  // namespace detail
}  // namespace quorvel_widget_text_input::rico
