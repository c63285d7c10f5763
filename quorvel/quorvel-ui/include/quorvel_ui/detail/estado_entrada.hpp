#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "platform/textlayout/layout.hpp"
#include "platform/window/cursor.hpp"
#include "platform/window/events.hpp"
#include "quorvel_compositor/view.hpp"
#include "quorvel_entrada/teclado.hpp"

namespace quorvel_ui {
using Instant = platform::window::Instant;
/// (instant, dx, dy) of a drag's latest moves.
using DragSamples = std::deque<std::tuple<Instant, double, double>>;

/// The handler a drag calls, by kind.
template <class Msg>
struct DragHandlerKind {
  /// (phase, dx, dy).
  struct Movimiento {
    quorvel_compositor::Handler<Msg, quorvel_compositor::DragPhase, float, float> handler;
  };
  /// (phase, dx, dy, press x, press y), the press point relative to the node.
  struct ConOrigen {
    quorvel_compositor::Handler<Msg, quorvel_compositor::DragPhase, float, float, float, float> handler;
    float x = 0;
    float y = 0;
  };
  /// (phase, dx, dy, vx, vy), the release velocity at the end.
  struct ConVelocidad {
    quorvel_compositor::Handler<Msg, quorvel_compositor::DragPhase, float, float, float, float> handler;
  };
  std::variant<Movimiento, ConOrigen, ConVelocidad> tipo;
};

/// The one drag in progress of a window.
template <class Msg>
struct DragState {
  /// Present for a drag-and-drop: drop targets take part.
  std::optional<std::uint64_t> drag_data;
  /// The latest moves of a velocity drag, at most 8.
  DragSamples samples;
  DragHandlerKind<Msg> kind;
  /// When the pointer came over the current drop target, that target, and whether its
  /// drop-hover message was sent.
  std::optional<Instant> drop_hover_start;
  std::optional<std::size_t> drop_hover_target;
  bool drop_hover_fired = false;
  double last_x = 0;
  double last_y = 0;
  std::shared_ptr<const quorvel_compositor::CargaArrastre> payload;
  bool over_drop_target = false;
};

/// A resolved double tap or long press: the node's message, or its handler with the press point
/// relative to the node and the node's size.
template <class Msg>
using GestureResolved =
    std::variant<Msg, std::pair<quorvel_compositor::Handler<Msg, float, float, float, float>, std::array<float, 4>>>;

/// The message a gesture yields.
template <class Msg>
std::optional<Msg> resolver_gesto(const GestureResolved<Msg>& gesture) {
  if (const auto* msg = std::get_if<Msg>(&gesture)) return *msg;
  const auto& [handler, args] = std::get<1>(gesture);
  return handler ? (*handler)(args[0], args[1], args[2], args[3]) : std::nullopt;
}

/// A selection in one selectable text node.
struct TextSelection {
  platform::textlayout::Selection seleccion;
  std::uint64_t node_key = 0;
  bool selecting = false;
};

/// Pointer and gesture slots of the primary window.
template <class Msg>
struct EstadoPuntero {
  /// Window pixels.
  double cursor_x = 0;
  double cursor_y = 0;
  std::optional<std::size_t> hovered;
  std::optional<std::uint64_t> focused;
  std::optional<DragState<Msg>> drag;
  std::optional<TextSelection> seleccion;
  struct Tap {
    std::optional<Msg> msg;
    std::optional<Instant> deadline;
    double x = 0;
    double y = 0;
    bool released = false;
  };
  Tap tap;
  struct RightClick {
    std::optional<Msg> msg;
    double x = 0;
    double y = 0;
  };
  std::optional<RightClick> right_click;
  struct LongPress {
    GestureResolved<Msg> gesture;
    Instant deadline;
    double x = 0;
    double y = 0;
  };
  std::optional<LongPress> long_press;
  std::optional<Instant> last_tap;
  double last_tap_x = 0;
  double last_tap_y = 0;
  /// A wheel delta that arrived while no render cache existed.
  std::optional<std::pair<float, float>> pending_wheel;
  /// The pointer moved while no render cache existed: hover, pointer-move handlers and the
  /// selection catch up with the position after the next full frame.
  bool pending_move = false;
  /// The cursor shown.
  platform::window::Cursor cursor_icon = platform::window::Cursor::Unset;
  /// The cursor a drag-and-drop shows; `Unset` while it shows none.
  platform::window::Cursor forced_cursor = platform::window::Cursor::Unset;
  /// The current drag's payload has left the window.
  bool handed_out = false;
};

/// The runtime's own key repeat: first repeat, then the period.
inline constexpr std::chrono::milliseconds kRepeticionInicial{600};
inline constexpr std::chrono::milliseconds kRepeticionPeriodo{40};

/// Keyboard slots of the primary window.
struct EstadoTeclado {
  quorvel_entrada::Modifiers modifiers;
  /// The runtime's own key repeat: next deadline, the held key event, and whether the next due
  /// pass fires.
  struct Repeticion {
    Instant deadline;
    platform::window::event::KeyboardInput held;
    bool armed = false;
  };
  std::optional<Repeticion> repeat;
  /// The window system repeats keys itself: the runtime's repeat is off for good.
  bool system_repeat = false;
};

/// The toolkit key of a window-system key: named keys keep their number, characters their text.
quorvel_entrada::Key tecla_de_ventana(const platform::window::LogicalKey& key);
/// The toolkit modifiers of the window system's; Super is meta.
quorvel_entrada::Modifiers modificadores_de(const platform::window::ModifiersState& state);

/// The release velocity of a drag in pixels per second: the movement of the samples of the last
/// 100 ms over the time since the first of them; (0, 0) without samples or over less than 1 ms.
std::pair<float, float> compute_drag_velocity(const DragSamples& samples, Instant now);
}  // namespace quorvel_ui
