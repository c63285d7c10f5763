#pragma once

// Views and window events for the input tests: boxes placed at fixed window rectangles, and the
// events a person's keyboard and pointer make.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_prueba.hpp"
#include "guion.hpp"

namespace prueba {
namespace ev = platform::window::event;
using View = quorvel_ui::View<Msg>;

/// A shared handler of a view field.
template <class... Args, class F>
quorvel_compositor::Handler<Msg, Args...> manejador(F&& f) {
  return std::make_shared<const std::function<std::optional<Msg>(Args...)>>(std::forward<F>(f));
}

/// A box of w × h at (x, y) of the window.
inline View caja(float x, float y, float w, float h) {
  using platform::boxlayout::Dimension;
  using platform::boxlayout::LengthPercentageAuto;
  quorvel_compositor::Style style;
  style.position = platform::boxlayout::Position::Absolute;
  style.inset.left = LengthPercentageAuto::length(x);
  style.inset.top = LengthPercentageAuto::length(y);
  style.size = {Dimension::length(w), Dimension::length(h)};
  return View(style);
}

/// The window's root holding `children`.
inline View raiz(std::vector<View> children) {
  using platform::boxlayout::Dimension;
  quorvel_compositor::Style style;
  style.size = {Dimension::percent(100), Dimension::percent(100)};
  return View(style).children(std::move(children));
}

inline platform::window::ScriptEntry mover(std::chrono::nanoseconds at, double x, double y) {
  return a_ventana(at, ev::CursorMoved{0, x, y});
}
inline platform::window::ScriptEntry boton(std::chrono::nanoseconds at, platform::window::MouseButton button,
                                           bool pressed) {
  return a_ventana(at, ev::MouseInput{0, pressed ? platform::window::ElementState::Pressed
                                                  : platform::window::ElementState::Released,
                                      button});
}
inline platform::window::ScriptEntry pulsar(std::chrono::nanoseconds at) {
  return boton(at, platform::window::MouseButton::Left, true);
}
inline platform::window::ScriptEntry soltar(std::chrono::nanoseconds at) {
  return boton(at, platform::window::MouseButton::Left, false);
}
inline platform::window::ScriptEntry modificadores(std::chrono::nanoseconds at, platform::window::ModifiersState state) {
  return a_ventana(at, ev::ModifiersChanged{state});
}
inline platform::window::ScriptEntry cerrar(std::chrono::nanoseconds at) { return a_ventana(at, ev::CloseRequested{}); }

/// A key event of a character key with its text (none for `text` empty).
inline ev::KeyboardInput caracter(std::string key, std::string text, bool pressed, bool repeat = false) {
  return {.device = 0,
          .logical_key = platform::window::CharacterKey{std::move(key)},
          .native_code = 4,
          .text = text.empty() || !pressed ? std::nullopt : std::optional(std::move(text)),
          .state = pressed ? platform::window::ElementState::Pressed : platform::window::ElementState::Released,
          .repeat = repeat};
}
/// A key event of a named key, with the text it carries.
inline ev::KeyboardInput nombrada(platform::window::KeyCode code, bool pressed,
                                  std::optional<std::string> text = std::nullopt) {
  return {
      .device = 0,
      .logical_key = platform::window::NamedKey{code},
      .native_code = 100u + static_cast<std::uint32_t>(code),
      .text = pressed ? std::move(text) : std::nullopt,
      .state = pressed ? platform::window::ElementState::Pressed : platform::window::ElementState::Released,
      .repeat = false};
}
inline platform::window::ScriptEntry tecla(std::chrono::nanoseconds at, ev::KeyboardInput key) {
  return a_ventana(at, std::move(key));
}

/// A runtime on a scripted loop whose window shrinks to 400 × 300 before the first frame, so
/// that frames cost little.
struct BancoChico : Banco {
  static constexpr std::uint32_t kAncho = 400;
  static constexpr std::uint32_t kAlto = 300;

  explicit BancoChico(std::vector<platform::window::ScriptEntry> script) : Banco(achicada(std::move(script), this)) {}

 private:
  static std::vector<platform::window::ScriptEntry> achicada(std::vector<platform::window::ScriptEntry> script,
                                                             BancoChico* self) {
    script.insert(script.begin(), llamar(std::chrono::nanoseconds(0), [self] {
                    auto& st = *self->rt->state;
                    st.window->request_inner_size({kAncho, kAlto});
                    st.surface.resize(kAncho, kAlto);
                  }));
    return script;
  }
};

/// Milliseconds since the script's start.
inline long long ms(std::chrono::nanoseconds t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); }
}  // namespace prueba
