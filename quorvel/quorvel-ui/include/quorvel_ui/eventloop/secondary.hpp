#pragma once

// Secondary windows' frames and the rebuild of the GPU stack after a lost device. Until they are
// built a secondary window shows nothing and a lost device is only flagged.

#include <cstddef>

namespace quorvel_ui::eventloop::secondary {
/// Draws secondary window `index` of `rt.secondaries` (a state exists).
template <class Runtime>
void render_secondary(Runtime&, std::size_t /*index*/) {}

/// Rebuilds device, surface, renderer and passes of the primary window and the secondary
/// windows' surfaces; called after a primary redraw that found the device lost.
template <class Runtime>
void rebuild_gpu_after_device_loss(Runtime&) {}
}  // namespace quorvel_ui::eventloop::secondary
