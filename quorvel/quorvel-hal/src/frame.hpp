/*
 * Turns the outcome of acquiring a surface texture into what callers receive: a frame that joins
 * the texture with both intermediates, or the matching error.
 */
#pragma once

#include "quorvel_hal/surface.hpp"

namespace quorvel_hal::detail {
/// A frame around an acquired surface texture.
inline Frame armar_frame(platform::gpu::SurfaceTexture texture, const Intermediate& a, const Intermediate& b,
                         const platform::gpu::SurfaceConfiguration& config) {
  auto view = texture.texture().create_view();
  return Frame{std::move(texture), std::move(view), a.view, b.view, config.width, config.height};
}

inline SurfaceError sin_frame(platform::gpu::SurfaceStatus status) {
  using platform::gpu::SurfaceStatus;
  switch (status) {
    case SurfaceStatus::Timeout:
      return {SurfaceErrorKind::Timeout, {}};
    case SurfaceStatus::Occluded:
      return {SurfaceErrorKind::Occluded, {}};
    case SurfaceStatus::Validation:
      return {SurfaceErrorKind::Other, std::string(platform::gpu::debug_string(status))};
    default:
      // Every status not handled above ends as DeviceLost, so a caller must first sort out success
      // and whatever it can recover from.
      return {SurfaceErrorKind::DeviceLost, {}};
  }
}
}  // namespace quorvel_hal::detail
