#pragma once

// A drag's life shared by every window: started by a press on a node with a drag handler, fed
// by every pointer movement, ended by the release or a lost focus.

#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include "platform/overload.hpp"
#include "quorvel_ui/detail/estado_entrada.hpp"
#include "quorvel_ui/detail/eventloop/input/hit_cache.hpp"

namespace quorvel_ui::eventloop::input {
/// Samples a velocity drag keeps.
inline constexpr std::size_t kMuestrasDrag = 8;

/// A drag of `kind` from the node of `hit`, pressed at (x, y).
template <class Msg>
DragState<Msg> nuevo_drag(DragHandlerKind<Msg> kind, const ClickHit<Msg>& hit, double x, double y) {
  return DragState<Msg>{.drag_data = hit.drag_data,
                        .samples = {},
                        .kind = std::move(kind),
                        .drop_hover_start = std::nullopt,
                        .drop_hover_target = std::nullopt,
                        .drop_hover_fired = false,
                        .last_x = x,
                        .last_y = y,
                        .payload = hit.payload,
                        .over_drop_target = false};
}

/// The drag a press on the node of `hit` at (x, y) starts, by the node's handlers in order of
/// preference: velocity, press origin (with a rectangle), movement only.
template <class Msg>
std::optional<DragState<Msg>> drag_de(const ClickHit<Msg>& hit, double x, double y) {
  using Kind = DragHandlerKind<Msg>;
  if (hit.draggable_velocity) return nuevo_drag(Kind{typename Kind::ConVelocidad{hit.draggable_velocity}}, hit, x, y);
  if (hit.draggable_at && hit.rect) {
    const float ox = static_cast<float>(x) - hit.rect->x;
    const float oy = static_cast<float>(y) - hit.rect->y;
    return nuevo_drag(Kind{typename Kind::ConOrigen{hit.draggable_at, ox, oy}}, hit, x, y);
  }
  if (hit.draggable) return nuevo_drag(Kind{typename Kind::Movimiento{hit.draggable}}, hit, x, y);
  return std::nullopt;
}

/// Calls the drag's handler with `phase` and the movement; a velocity drag's last two arguments
/// are `velocity`.
template <class Msg>
std::optional<Msg> llamar_drag(const DragState<Msg>& drag, quorvel_compositor::DragPhase phase, float dx, float dy,
                               std::pair<float, float> velocity) {
  return std::visit(platform::Overload{
                        [&](const typename DragHandlerKind<Msg>::Movimiento& k) -> std::optional<Msg> {
                          return k.handler ? (*k.handler)(phase, dx, dy) : std::nullopt;
                        },
                        [&](const typename DragHandlerKind<Msg>::ConOrigen& k) -> std::optional<Msg> {
                          return k.handler ? (*k.handler)(phase, dx, dy, k.x, k.y) : std::nullopt;
                        },
                        [&](const typename DragHandlerKind<Msg>::ConVelocidad& k) -> std::optional<Msg> {
                          return k.handler ? (*k.handler)(phase, dx, dy, velocity.first, velocity.second)
                                           : std::nullopt;
                        },
                    },
                    drag.kind.tipo);
}

/// Feeds the pointer at (x, y) to the drag: the movement since its last event, when there is
/// any, goes to its handler (and into a velocity drag's samples).
template <class Msg>
std::optional<Msg> mover_drag(DragState<Msg>& drag, double x, double y, Instant now) {
  const float dx = static_cast<float>(x - drag.last_x);
  const float dy = static_cast<float>(y - drag.last_y);
  drag.last_x = x;
  drag.last_y = y;
  if (dx == 0 && dy == 0) return std::nullopt;
  if (std::holds_alternative<typename DragHandlerKind<Msg>::ConVelocidad>(drag.kind.tipo)) {
    drag.samples.emplace_back(now, dx, dy);
    while (drag.samples.size() > kMuestrasDrag) drag.samples.pop_front();
  }
  return llamar_drag(drag, quorvel_compositor::DragPhase::Move, dx, dy, {0, 0});
}

/// The drag's end call: no movement, and the release velocity for a velocity drag.
template <class Msg>
std::optional<Msg> terminar_drag(const DragState<Msg>& drag, std::pair<float, float> velocity) {
  return llamar_drag(drag, quorvel_compositor::DragPhase::End, 0, 0, velocity);
}
}  // namespace quorvel_ui::eventloop::input
