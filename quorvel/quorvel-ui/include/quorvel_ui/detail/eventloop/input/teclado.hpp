#pragma once

// Keys of the primary window: the runtime takes Tab and Shift+Tab (focus) and Ctrl+C or Meta+C
// (copy the selection), arms its own key repeat, and hands every other key to the application.

#include <utility>
#include <variant>

#include "platform/window/event_loop.hpp"
#include "platform/window/events.hpp"
#include "quorvel_compositor/render/hit.hpp"
#include "quorvel_entrada/teclado.hpp"
#include "quorvel_ui/detail/estado_entrada.hpp"
#include "quorvel_ui/detail/eventloop/helpers/seleccion.hpp"
#include "quorvel_ui/detail/eventloop/helpers/teclas.hpp"
#include "quorvel_ui/detail/eventloop/input/hit_cache.hpp"
#include "quorvel_ui/detail/runtime_de_app.hpp"

namespace quorvel_ui::eventloop::input {
/// Whether a press repeats: the arrows, Backspace and Delete with any modifiers, and keys with
/// text while no ctrl, alt or meta is held.
inline bool repetible(const platform::window::event::KeyboardInput& e, const quorvel_entrada::Modifiers& mods) {
  using quorvel_entrada::NamedKey;
  const auto key = tecla_de_ventana(e.logical_key);
  if (const auto* named = std::get_if<NamedKey>(&key)) {
    switch (*named) {
      case NamedKey::ArrowDown:
      case NamedKey::ArrowLeft:
      case NamedKey::ArrowRight:
      case NamedKey::ArrowUp:
      case NamedKey::Backspace:
      case NamedKey::Delete:
        return true;
      default:
        break;
    }
  }
  return e.text && !e.text->empty() && !mods.ctrl && !mods.alt && !mods.meta;
}

/// Whether two events are of the same logical key; keys without a name of their own compare by
/// their native code.
inline bool misma_tecla(const platform::window::event::KeyboardInput& a,
                        const platform::window::event::KeyboardInput& b) {
  using platform::window::NamedKey;
  if (a.logical_key != b.logical_key) return false;
  const auto* named = std::get_if<NamedKey>(&a.logical_key);
  return named == nullptr || named->code != platform::window::KeyCode::Unidentified ||
         a.native_code == b.native_code;
}

/// Whether the keyboard focus is in a masked field: a node marked masked that is focused, by its
/// own semantics or by the runtime's focus key.
template <RuntimeDeApp R>
bool foco_enmascarado(R& rt) {
  build_hit_cache(rt);
  const auto focused = rt.state->puntero.focused;
  for (const auto& node : rt.state->render_cache->hit_mounted().nodes) {
    if (!node.semantics || node.semantics->masked != true) continue;
    if (node.semantics->focused == true || (focused && node.focus_key == focused)) return true;
  }
  return false;
}

/// Tab moves the focus along the focusable nodes, Shift+Tab backwards; true when it did. A Tab
/// that comes before the next frame finds the tree rebuilt, so it still moves the focus.
template <RuntimeDeApp R>
bool recorrer_foco(R& rt, const quorvel_entrada::Key& key) {
  namespace hit = quorvel_compositor::render::hit;
  if (key != quorvel_entrada::Key{quorvel_entrada::NamedKey::Tab}) return false;
  auto& st = *rt.state;
  build_hit_cache(rt);
  const auto order = hit::focus_order(st.render_cache->hit_mounted(), st.render_cache->hit_layout());
  if (order.empty()) return false;
  st.puntero.focused = hit::next_focus(order, st.puntero.focused, st.teclado.modifiers.shift);
  st.invalidar_render();
  st.window->request_redraw();
  return true;
}

/// Ctrl+C or Meta+C puts the selected text on the clipboard; true when it did.
template <RuntimeDeApp R>
bool copiar_seleccion(R& rt, platform::window::ActiveLoop& loop, const quorvel_entrada::Key& key) {
  auto& st = *rt.state;
  const auto& mods = st.teclado.modifiers;
  if (!(mods.ctrl || mods.meta) || !helpers::key_is_char(key, U'c') || !st.puntero.seleccion) return false;
  build_hit_cache(rt);
  const auto text = helpers::texto_de_seleccion(*st.render_cache, *st.puntero.seleccion);
  if (!text || text->empty()) return false;
  helpers::copy_to_clipboard(loop.clipboard(), *text);
  return true;
}

/// Arms, keeps or cancels the runtime's key repeat for a key event that is not a system repeat.
template <class State>
void seguir_repeticion(State& st, const platform::window::event::KeyboardInput& e) {
  auto& teclado = st.teclado;
  if (e.state == platform::window::ElementState::Released) {
    if (teclado.repeat && misma_tecla(teclado.repeat->held, e)) teclado.repeat.reset();
    return;
  }
  if (teclado.system_repeat) return;
  if (repetible(e, teclado.modifiers)) {
    teclado.repeat = EstadoTeclado::Repeticion{st.now() + kRepeticionInicial, e, false};
  } else {
    teclado.repeat.reset();
  }
}

/// One key event of the primary window.
template <RuntimeDeApp R>
void on_keyboard(R& rt, platform::window::ActiveLoop& loop, const platform::window::event::KeyboardInput& e) {
  auto& st = *rt.state;
  if (helpers::debug_key_enabled()) helpers::depurar_tecla(e, st.teclado.modifiers, foco_enmascarado(rt));
  if (e.repeat) {
    st.teclado.system_repeat = true;
    st.teclado.repeat.reset();
  } else {
    seguir_repeticion(st, e);
  }
  const bool pressed = e.state == platform::window::ElementState::Pressed;
  const quorvel_entrada::Key key = tecla_de_ventana(e.logical_key);
  if (pressed && (recorrer_foco(rt, key) || copiar_seleccion(rt, loop, key))) return;
  const quorvel_entrada::KeyEvent event{
      .key = key,
      .text = e.text,
      .modifiers = st.teclado.modifiers,
      .state = pressed ? quorvel_entrada::KeyState::Pressed : quorvel_entrada::KeyState::Released,
      .repeat = e.repeat};
  if (auto msg = rt.app.on_key(rt.model(), event)) rt.dispatch_model(std::move(*msg));
}
}  // namespace quorvel_ui::eventloop::input
