// The widgets in a real window, for the window tests. After every message it prints one line with
// what changed, so that a test can wait for a state instead of a time:
//   campo <name> texto <text>|caret <line> <col>|sel <start> <end>|fila <row> de <rows>
//   boton <count>
//   scroll <offset>   suelta <offset> <velocity>   reposo <offset>
// A fling is animated by a thread that posts a tick every frame while the view moves.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "escena.hpp"
#include "platform/overload.hpp"
#include "platform/window/testing/drivers.hpp"
#include "quorvel_ui/run.hpp"
#include "quorvel_widget_text_editor_core/clipboard.hpp"

namespace {
using namespace ventana;
using namespace std::chrono_literals;

/// Posts a tick about every 16 ms while `animando` is set, until `fin`.
struct Reloj {
  std::atomic<bool> animando{false};
  std::atomic<bool> fin{false};
  std::thread hilo;

  void arrancar(const quorvel_ui::Handle<Msg>& handle) {
    animando = true;
    if (hilo.joinable()) return;
    hilo = std::thread([this, handle] {
      auto last = std::chrono::steady_clock::now();
      while (!fin) {
        std::this_thread::sleep_for(16ms);
        const auto now = std::chrono::steady_clock::now();
        if (animando) handle.dispatch(msg::Tick{std::chrono::duration<float>(now - last).count()});
        last = now;
      }
    });
  }
  void parar() {
    fin = true;
    if (hilo.joinable()) hilo.join();
  }
};

const char* nombre(Campo c) {
  switch (c) {
    case Campo::Linea:
      return "linea";
    case Campo::Clave:
      return "clave";
    case Campo::Area:
      return "area";
    case Campo::Ninguno:
      break;
  }
  return "ninguno";
}

void linea(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void informar(const Modelo& m, Campo c) {
  const TextInputState& s = c == Campo::Linea ? m.linea : c == Campo::Clave ? m.clave : m.area;
  const auto [a, b] = s.editor.cursor.selection_range(s.editor.buffer);
  linea(std::string("campo ") + nombre(c) + " texto " + s.text() + "|caret " + std::to_string(s.editor.cursor.line) +
        " " + std::to_string(s.editor.cursor.col) + "|sel " + std::to_string(a) + " " + std::to_string(b) + "|fila " +
        std::to_string(s.vrow_del_caret()) + " de " + std::to_string(s.renglones_visuales()));
}

struct AppWidgets : quorvel_ui::AppDefaults<Modelo, Msg> {
  std::shared_ptr<Reloj> reloj = std::make_shared<Reloj>();
  std::shared_ptr<quorvel_widget_text_editor_core::clipboard::MemClipboard> clipboard =
      std::make_shared<quorvel_widget_text_editor_core::clipboard::MemClipboard>();

  Modelo init() { return {}; }

  Modelo update(Modelo m, Msg message, quorvel_ui::Handle<Msg>& handle) {
    std::visit(platform::Overload{
                   [&](const msg::Evento& e) {
                     if (std::holds_alternative<quorvel_widget_text_input::evento::PointerDown>(e.evento)) m.foco = e.campo;
                     campo(m, e.campo, e.evento);
                   },
                   [&](const msg::Tecla& t) {
                     if (m.foco != Campo::Ninguno) campo(m, m.foco, quorvel_widget_text_input::evento::Key{t.key});
                   },
                   [&](const msg::Boton&) { linea("boton " + std::to_string(++m.pulsaciones)); },
                   [&](const msg::Arrastre& a) {
                     m.velocidad = 0;
                     mover(m, -a.dy);
                   },
                   [&](const msg::Suelta& s) {
                     // Dragging up moves the content up: the offset grows against the pointer.
                     m.velocidad = -s.vy;
                     linea("suelta " + std::to_string(m.offset) + " " + std::to_string(m.velocidad));
                     if (m.velocidad != 0) reloj->arrancar(handle);
                   },
                   [&](const msg::Rueda& r) { mover(m, r.dy * kPasoRueda); },
                   [&](const msg::Tick& t) {
                     if (m.velocidad == 0) return;
                     const auto paso = quorvel_widget_scroll::fling_step(m.velocidad, t.dt, kDecay);
                     const float before = m.offset;
                     m.velocidad = paso.velocity;
                     mover(m, paso.displacement);
                     // At an end, or too slow to see: the fling is over.
                     if (m.offset == before || std::abs(m.velocidad) < 20) {
                       m.velocidad = 0;
                       reloj->animando = false;
                       linea("reposo " + std::to_string(m.offset));
                     }
                   },
               },
               message);
    return m;
  }

  View view(const Modelo& m) { return vista(m); }

  std::optional<Msg> on_key(const Modelo& m, const quorvel_entrada::KeyEvent& key) {
    if (m.foco == Campo::Ninguno) return std::nullopt;
    return msg::Tecla{key};
  }

 private:
  void campo(Modelo& m, Campo c, const TextInputEvent& e) {
    if (c == Campo::Area) {
      m.area.handle_area(e, *clipboard);
    } else {
      (c == Campo::Linea ? m.linea : m.clave).handle(e, *clipboard);
    }
    informar(m, c);
  }
  static void mover(Modelo& m, float by) {
    m.offset = quorvel_widget_scroll::clamp_offset(m.offset + by, kContenido, kScroll.h);
    linea("scroll " + std::to_string(m.offset));
  }
};
static_assert(quorvel_ui::App<AppWidgets>);
}  // namespace

int main() {
  platform::window::testing::keep_gpu_drivers_loaded();
  auto backend = platform::window::sdl_backend();
  if (!backend) {
    std::fprintf(stderr, "no display: %s\n", backend.error().c_str());
    return 3;
  }
  AppWidgets app;
  const auto reloj = app.reloj;
  const int codigo = quorvel_ui::run_con(std::move(app), std::move(*backend));
  reloj->parar();
  return codigo;
}
