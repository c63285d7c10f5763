#pragma once

// Accessibility tree publication. The adapter is attached to the primary window before it is
// first shown and posts its requests through the handlers below; each full frame offers it the
// tree of the render cache, which it builds only while a client is active. Requests come back as
// accessibility events and turn into focus changes or application messages.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/a11y/adapter.hpp"
#include "platform/diag/fatal.hpp"
#include "platform/overload.hpp"
#include "platform/window/window.hpp"
#include "quorvel_ui/detail/a11y.hpp"
#include "quorvel_ui/detail/runtime_de_app.hpp"
#include "quorvel_ui/user_event.hpp"

namespace quorvel_ui::a11y_rt {
/// The three requests the adapter can make; each posts a `user_event::Accessibility`.
struct Manejadores {
  std::function<void()> arbol_inicial;
  std::function<void(a11y_evento::Accion)> accion;
  std::function<void()> desactivado;
};

/// The name of the window node.
inline constexpr const char* kEtiquetaRaiz = "quorvel";

/// The primary window's adapter and what it keeps between frames.
struct EstadoA11y {
  /// Never null once attached.
  std::unique_ptr<platform::a11y::Adapter> adapter;
  /// The tree identifier (all zero).
  std::array<std::uint8_t, 16> tree_id{};
};

/// Makes the adapter of a window from the handlers it must post through. Tests put theirs here;
/// when empty the platform's adapter is made (for native windows only: other windows have no
/// assistive technology to reach).
using FabricaAdaptador =
    std::function<std::unique_ptr<platform::a11y::Adapter>(const platform::window::Window&, platform::a11y::Handlers)>;
FabricaAdaptador& fabrica();

/// Attaches the adapter to a window that was never shown.
EstadoA11y adjuntar(const std::shared_ptr<platform::window::Window>& window, Manejadores manejadores);

/// The window moved: screen coordinates follow it.
void ventana_movida(EstadoA11y& estado, std::int32_t x, std::int32_t y);
}  // namespace quorvel_ui::a11y_rt

namespace quorvel_ui::eventloop {
/// Offers the tree of the cached frame to the adapter, which builds it only while active.
template <class State>
void push_a11y_tree(State& st) {
  if (!st.render_cache) return;
  const auto& cache = *st.render_cache;
  std::optional<std::size_t> focused;
  if (const auto key = st.puntero.focused) {
    for (std::size_t i = 0; i < cache.mounted.nodes.size(); ++i) {
      if (cache.mounted.nodes[i].focus_key == key) {
        focused = i;
        break;
      }
    }
  }
  if (!st.model) platform::diag::fatal("model");
  std::string label = a11y_rt::kEtiquetaRaiz;
  auto& adapter = st.a11y.adapter;
  if (!adapter) return;
  auto events = adapter->update_if_active([&] {
    return a11y::build_tree(cache.mounted, cache.layout, focused, std::move(label), st.a11y.tree_id);
  });
  if (!events.changes.empty()) adapter->raise(std::move(events));
}

/// Serves one request of the adapter (the state exists).
template <RuntimeDeApp R>
void manejar_evento_a11y(R& rt, const EventoA11y& evento) {
  auto& st = *rt.state;
  std::visit(platform::Overload{
                 [&](const a11y_evento::ArbolInicial&) {
                   if (st.render_cache) {
                     push_a11y_tree(st);
                   } else {
                     st.window->request_redraw();
                   }
                 },
                 [&](const a11y_evento::Desactivado&) {},
                 [&](const a11y_evento::Accion& e) {
                   const auto action = static_cast<platform::a11y::Action>(e.accion);
                   if (e.nodo >= a11y::kBaseInjerto && st.render_cache) {
                     const auto& cache = *st.render_cache;
                     if (auto msg = a11y::accion_externa(cache.mounted, cache.layout, e.nodo, action)) {
                       rt.dispatch_model(std::move(*msg));
                     }
                     return;
                   }
                   const auto index = a11y::mounted_idx_for(e.nodo);
                   if (!st.render_cache || !index || *index >= st.render_cache->mounted.nodes.size()) return;
                   if (action == platform::a11y::Action::Focus) {
                     if (!st.model) platform::diag::fatal("model");
                     st.puntero.focused = st.render_cache->mounted.nodes[*index].focus_key;
                     st.invalidar_render();
                     st.window->request_redraw();
                     return;
                   }
                   const auto& cache = *st.render_cache;
                   if (auto msg = a11y::accion_propia(cache.mounted, cache.layout, *index, action)) {
                     rt.dispatch_model(std::move(*msg));
                   }
                 },
             },
             evento.tipo);
}
}  // namespace quorvel_ui::eventloop
