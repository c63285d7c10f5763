#pragma once

// The over-layer stage of a full frame: over subtrees and over painters are rasterised into a
// scratch texture and composited onto the frame. Until it is built, over content is not drawn.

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

/// Draws the over layers of the arena, then of the overlay's when present, onto the frame; true
/// when something was composited (a GPU pass was recorded into `encoder`).
template <class State, class Msg>
bool etapa_over(State&, const quorvel_compositor::Mounted<Msg>&, const quorvel_layout::ComputedLayout&,
                const OverlayCache<Msg>*, std::optional<std::size_t> /*hovered*/,
                std::optional<std::size_t> /*drop_target*/, const quorvel_hal::Frame&,
                platform::gpu::CommandEncoder&) {
  return false;
}
}  // namespace quorvel_ui::over
