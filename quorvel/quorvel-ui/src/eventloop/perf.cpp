#include "quorvel_ui/eventloop/perf.hpp"

namespace quorvel_ui::eventloop::perf {
std::atomic<std::uint64_t> RETENIDOS{0};
std::atomic<std::uint64_t> OCLUIDOS{0};
std::atomic<bool> CENSO_HECHO{false};

std::uint64_t& otros() {
  thread_local std::uint64_t us = 0;
  return us;
}

std::optional<std::chrono::steady_clock::time_point>& fin_previo() {
  thread_local std::optional<std::chrono::steady_clock::time_point> fin;
  return fin;
}

CronometroOtros::CronometroOtros(bool activo) {
  if (activo) inicio_ = std::chrono::steady_clock::now();
}

CronometroOtros::~CronometroOtros() {
  if (!inicio_) return;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - *inicio_);
  otros() += static_cast<std::uint64_t>(us.count());
}

std::optional<std::uint64_t> interval() { return std::nullopt; }
std::optional<std::uint64_t> boundary_hint() { return std::nullopt; }
void submit(const FrameSample&) {}
void set_tam_view(std::size_t) {}
void set_censo(std::size_t, std::size_t) {}
void reportar_boundaries(std::span<const quorvel_compositor::sugerencia::SugerenciaBoundary>) {}
}  // namespace quorvel_ui::eventloop::perf
