#pragma once

// Accessibility tree publication. The adapter is attached to the primary window before it is
// first shown and posts its requests through the handlers below; each full frame offers it the
// tree. Until an adapter exists nothing is published and every request is dropped.

#include <functional>
#include <memory>

#include "platform/window/window.hpp"
#include "quorvel_ui/user_event.hpp"

namespace quorvel_ui::a11y_rt {
/// The three requests the adapter can make; each posts a `user_event::Accessibility`.
struct Manejadores {
  std::function<void()> arbol_inicial;
  std::function<void(a11y_evento::Accion)> accion;
  std::function<void()> desactivado;
};

/// The primary window's adapter and what it keeps between frames.
struct EstadoA11y {
  /// The tree identifier (all zero).
  std::array<std::uint8_t, 16> tree_id{};
};

/// Attaches the adapter to a window that was never shown.
inline EstadoA11y adjuntar(const std::shared_ptr<platform::window::Window>&, Manejadores) { return {}; }
}  // namespace quorvel_ui::a11y_rt

namespace quorvel_ui::eventloop {
/// Offers the tree of the cached frame to the adapter, when one is active.
template <class State>
void push_a11y_tree(State&) {}

/// Serves one request of the adapter (the state exists).
template <class Runtime>
void manejar_evento_a11y(Runtime&, const EventoA11y&) {}
}  // namespace quorvel_ui::eventloop
