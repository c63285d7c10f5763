#pragma once

// The over-layer stage of a full frame: over subtrees and over painters are rasterised into a
// scratch texture and composited onto the frame. Until it is built, over content is not drawn.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/gpu/gpu.hpp"
#include "quorvel_hal/surface.hpp"
#include "quorvel_layout/layout_tree.hpp"
#include "quorvel_ui/render_cache.hpp"

namespace quorvel_ui::over {
/// The scratch texture of the over layers and the fingerprint of the scene it holds.
struct EstadoOver {
  std::optional<quorvel_hal::Intermediate> scratch;
  std::optional<std::uint64_t> huella;
};

/// What the stage did, for the frame's record and performance sample.
struct ResultadoOver {
  /// A composite was recorded into the encoder (a GPU pass).
  bool compuesto = false;
  /// The scratch texture already held this scene.
  bool cache_hit = false;
  /// Taken while the performance report is on: before painting, after painting, after making the
  /// texture, after rasterising, before submitting.
  std::array<std::optional<std::chrono::steady_clock::time_point>, 5> marcas{};
};

/// Draws the over layers of the arena, then of the overlay's when present, onto the frame.
template <class State, class Msg>
ResultadoOver etapa_over(State&, const quorvel_compositor::Mounted<Msg>&, const quorvel_layout::ComputedLayout&,
                         const OverlayCache<Msg>*, std::optional<std::size_t> /*hovered*/,
                         std::optional<std::size_t> /*drop_target*/, const quorvel_hal::Frame&,
                         platform::gpu::CommandEncoder&, bool /*timing*/) {
  return {};
}
}  // namespace quorvel_ui::over
