#pragma once

#include "platform/vector/color.hpp"
#include "platform/vector/scene.hpp"
#include "quorvel_compositor/view_types.hpp"

namespace quorvel_widget_button {
/// Perceived brightness of a colour (Rec. 709 luma of its stored components), 0 for black.
float luma(const platform::vector::Color& color);

/// A vertical sheen over the rounded rectangle of `rect`: white at opacity `top` at the top edge, clear
/// at the middle, black at opacity `bottom` at the bottom edge. Nothing on an empty rectangle.
void pintar_brillo(platform::vector::Scene& scene, quorvel_compositor::PaintRect rect, double radius, float top,
                   float bottom);
}  // namespace quorvel_widget_button
