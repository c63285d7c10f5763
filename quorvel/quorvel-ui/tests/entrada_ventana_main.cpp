// The input test application in a real window: focusable boxes, a button, a draggable box, a
// scrollable box and a line of selectable text. The first frame drawn, every message the model
// receives and every change of the keyboard focus is one line on standard output, for the test that
// drives it to wait on.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "entrada_ventana.hpp"
#include "envoltura.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/event_loop.hpp"
#include "platform/window/testing/drivers.hpp"
#include "quorvel_ui/app.hpp"
#include "quorvel_ui/detail/runtime.hpp"
#include "quorvel_ui/run.hpp"

namespace {
namespace wnd = platform::window;
using entrada_ventana::Rect;

void linea(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct Msg {
  /// Text typed, appended to the model; otherwise `linea` is printed as it is.
  std::string tecleado;
  std::string linea;
};

struct Modelo {
  std::string texto;
};

struct AppEntrada : quorvel_ui::AppDefaults<Modelo, Msg> {
  Modelo init() { return {}; }
  Modelo update(Modelo modelo, Msg msg, quorvel_ui::Handle<Msg>&) {
    if (msg.tecleado.empty()) {
      linea(msg.linea);
    } else {
      modelo.texto += msg.tecleado;
      linea("texto " + modelo.texto);
    }
    return modelo;
  }
  View view(const Modelo&) {
    std::vector<View> hijos;
    for (std::size_t i = 0; i < std::size(entrada_ventana::kFocos); ++i) {
      hijos.push_back(caja(entrada_ventana::kFocos[i], 200).focus_key(i + 1));
    }
    hijos.push_back(caja(entrada_ventana::kBoton, 120).on_click(Msg{{}, "click"}));
    hijos.push_back(caja(entrada_ventana::kArrastre, 160).draggable_at(
        [](quorvel_compositor::DragPhase phase, float dx, float dy, float px, float py) -> std::optional<Msg> {
          if (phase == quorvel_compositor::DragPhase::End) return Msg{{}, "arrastre fin"};
          return Msg{{}, fmt::format("arrastre {} {} {} {}", dx, dy, px, py)};
        }));
    hijos.push_back(caja(entrada_ventana::kDesplazable, 180).on_scroll([](float dx, float dy) -> std::optional<Msg> {
      return Msg{{}, fmt::format("rueda {} {}", dx, dy)};
    }));
    hijos.push_back(caja(entrada_ventana::kTexto, 250)
                        .text(entrada_ventana::kFrase, 28, platform::vector::Color::rgba8(0, 0, 0))
                        .rare_with([](auto& rare) { rare.selectable = 7; }));
    using platform::boxlayout::Dimension;
    quorvel_compositor::Style raiz;
    raiz.size = {Dimension::percent(100), Dimension::percent(100)};
    return View(raiz).background(platform::vector::Color::rgba8(240, 240, 240)).children(std::move(hijos));
  }
  std::optional<Msg> on_key(const Modelo&, const quorvel_entrada::KeyEvent& key) {
    if (key.state != quorvel_entrada::KeyState::Pressed || !key.text || key.text->empty()) return std::nullopt;
    if (key.modifiers.ctrl || key.modifiers.meta) return std::nullopt;
    return Msg{*key.text, {}};
  }

 private:
  static View caja(const Rect& r, int gris) {
    using platform::boxlayout::Dimension;
    using platform::boxlayout::LengthPercentageAuto;
    quorvel_compositor::Style style;
    style.position = platform::boxlayout::Position::Absolute;
    style.inset.left = LengthPercentageAuto::length(r.x);
    style.inset.top = LengthPercentageAuto::length(r.y);
    style.size = {Dimension::length(r.w), Dimension::length(r.h)};
    const auto g = static_cast<std::uint8_t>(gris);
    return View(style).background(platform::vector::Color::rgba8(g, g, g));
  }
};
static_assert(quorvel_ui::App<AppEntrada>);

using Runtime = quorvel_ui::Runtime<AppEntrada>;

/// The SDL back end, printing "dibujada" once the runtime has drawn its first frame and the runtime's
/// keyboard focus whenever it changed since the last batch.
class ConFoco final : public prueba::Envoltura {
 public:
  using Envoltura::Envoltura;
  void observar(const Runtime* rt) { rt_ = rt; }
  std::expected<wnd::Batch, wnd::RunResult> next_batch(wnd::ControlFlow flow, bool must_not_sleep) override {
    if (!drawn_ && rt_ && rt_->state && rt_->state->last_frame) {
      drawn_ = true;
      linea("dibujada");
    }
    const auto focused = rt_ && rt_->state ? rt_->state->puntero.focused : std::nullopt;
    if (focused != shown_) {
      shown_ = focused;
      linea(fmt::format("foco {}", focused.value_or(0)));
    }
    return inner_->next_batch(flow, must_not_sleep);
  }

 private:
  const Runtime* rt_ = nullptr;
  bool drawn_ = false;
  std::optional<std::uint64_t> shown_;
};
}  // namespace

int main() {
  platform::window::testing::keep_gpu_drivers_loaded();
  auto sdl = wnd::sdl_backend();
  if (!sdl) {
    std::fprintf(stderr, "no display: %s\n", sdl.error().c_str());
    return 3;
  }
  using Loop = wnd::EventLoop<quorvel_ui::UserEvent<Msg>>;
  auto backend = std::make_shared<ConFoco>(std::move(*sdl));
  auto loop = Loop::create(backend);
  Runtime rt(AppEntrada{}, quorvel_ui::Handle<Msg>::proxy(loop->proxy()), loop->clock());
  backend->observar(&rt);
  const auto result = loop->run(rt);
  backend->observar(nullptr);
  return result.ending == wnd::RunResult::Ending::Exited ? result.code : 3;
}
