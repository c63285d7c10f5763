// The widgets in a real window under a private X server, driven with xdotool: what the program's
// model holds comes from the lines it prints, what it shows is compared with the CPU rasterisation
// of the same model's view.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/window/testing/program.hpp"
#include "platform/window/testing/tools.hpp"
#include "platform/window/testing/x_server.hpp"
#include "platform/window/testing/x_window.hpp"
#include "quorvel_compositor/testing/pintar_vista.hpp"
#include "quorvel_text/typesetter.hpp"
#include "quorvel_widget_text_input/medida.hpp"
#include "ventana/escena.hpp"

namespace {
using namespace std::chrono_literals;
using platform::window::testing::capture_window;
using platform::window::testing::Picture;
using quorvel_compositor::testing::RenderedPixels;
using ventana::Caja;
using ventana::Modelo;

constexpr int kAncho = 1280;
constexpr int kAlto = 800;

/// The model's view rasterised on the CPU at the window's size. Painted twice, as the window does
/// by the time it is looked at, so that widths measured while painting have reached the view.
RenderedPixels esperada(const Modelo& m) {
  quorvel_text::Typesetter ts;
  namespace qt = quorvel_compositor::testing;
  qt::paint_view(qt::mount_view(ventana::vista(m), kAncho, kAlto, ts), ts);
  return qt::render_pixels(qt::paint_view(qt::mount_view(ventana::vista(m), kAncho, kAlto, ts), ts), kAncho, kAlto,
                           {0, 0, 0, 1});
}

/// The points of `zona` (grown by `margen` for shadows) where the window and the raster differ by
/// more than `tolerancia` in a channel; empty when they agree.
std::string diferencias(const Picture& shown, const RenderedPixels& want, const Caja& zona, int margen = 6,
                        int tolerancia = 3) {
  if (shown.width != kAncho || shown.height != kAlto) return "the window is " + std::to_string(shown.width) + "x" + std::to_string(shown.height);
  std::string bad;
  int count = 0;
  for (int y = static_cast<int>(zona.y) - margen; y < static_cast<int>(zona.y + zona.h) + margen; ++y) {
    for (int x = static_cast<int>(zona.x) - margen; x < static_cast<int>(zona.x + zona.w) + margen; ++x) {
      const auto p = shown.at(x, y);
      const auto q = want.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p[static_cast<std::size_t>(c)] - q[static_cast<std::size_t>(c)]) > tolerancia) {
          if (++count <= 4) {
            bad += "(" + std::to_string(x) + "," + std::to_string(y) + ") shows " + std::to_string(p[0]) + " " +
                   std::to_string(p[1]) + " " + std::to_string(p[2]) + " for " + std::to_string(q[0]) + " " +
                   std::to_string(q[1]) + " " + std::to_string(q[2]) + "; ";
          }
          break;
        }
      }
    }
  }
  return count == 0 ? std::string() : std::to_string(count) + " pixels differ: " + bad;
}

/// A field of the model, as the program holds it after `text` was typed into it.
ventana::TextInputState con(ventana::TextInputState s, const std::string& text) {
  s.push_str(text);
  return s;
}

class VentanaWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto why = platform::window::testing::ensure_display_and_tools({"xdotool", "import"});
    if (!why.empty()) GTEST_SKIP() << why;
    program_.emplace(VENTANA_WIDGETS);
    ASSERT_GT(program_->pid(), 0);
    window_ = platform::window::testing::find_window(program_->pid(), 60s);
    ASSERT_FALSE(window_.empty()) << "the window never showed";
    // The first frame is up once the page colour shows.
    const auto page = ventana::kFondo;
    const std::array<int, 3> fondo{int(page.r * 255 + 0.5f), int(page.g * 255 + 0.5f), int(page.b * 255 + 0.5f)};
    ASSERT_TRUE(mostrada([&](const Picture& p) { return p.width == kAncho && p.at(700, 700) == fondo; }))
        << "the first frame never showed";
  }
  void TearDown() override { program_.reset(); }

  /// Runs xdotool on the window: `args` may hold several commands, each given the window.
  void xdo(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
  }
  void click(float x, float y) {
    xdo("mousemove --window " + window_ + " " + px(x) + " " + px(y) + " click 1");
  }
  /// Types `text` into the window, as its keys.
  void teclear(const std::string& text) { xdo("windowfocus " + window_ + " type --delay 0 '" + text + "'"); }
  void tecla(const std::string& key) { xdo("windowfocus " + window_ + " key " + key); }
  /// The pointer over the empty page, where it hovers nothing.
  void apartar() { xdo("mousemove --window " + window_ + " 1200 780"); }
  static std::string px(float v) { return std::to_string(static_cast<int>(v)); }

  /// Waits for a printed line for which `done` holds, and returns it; empty after a minute.
  std::string linea(const std::function<bool(const std::string&)>& done) {
    const auto hallada = program_->wait_line(done, 60s);
    if (!hallada) {
      // What the program said last, for a person to see why the line never came.
      const std::string& todo = program_->output();
      std::size_t desde = todo.size();
      for (int n = 0; n < 8 && desde > 0; ++n) {
        const std::size_t antes = todo.rfind('\n', desde - 1);
        desde = antes == std::string::npos ? 0 : antes;
      }
      ADD_FAILURE() << "the line never came; the program's last lines:\n" << todo.substr(desde);
    }
    return hallada.value_or("");
  }
  std::string linea_con(const std::string& part) {
    return linea([&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  /// Waits for the window to show a picture for which `done` holds; the last picture either way.
  std::optional<Picture> mostrada(const std::function<bool(const Picture&)>& done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    std::optional<Picture> last;
    while (std::chrono::steady_clock::now() < until) {
      last = capture_window(window_);
      if (last && done(*last)) return last;
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }
  /// Waits until the zone of the window matches the CPU raster of `m`; the differences otherwise.
  std::string muestra(const Modelo& m, const Caja& zona) {
    const RenderedPixels want = esperada(m);
    std::string why = "no picture";
    mostrada([&](const Picture& p) { return (why = diferencias(p, want, zona)).empty(); });
    return why;
  }
  /// Closes the window as a user does; the program ends with 0.
  void cerrar() {
    ASSERT_TRUE(platform::window::testing::request_close(window_));
    EXPECT_EQ(program_->wait_exit(60s), 0) << "the program did not end with 0";
  }

  std::optional<platform::window::testing::Program> program_;
  std::string window_;
};

float medio_y(const Caja& c) { return c.y + c.h / 2; }

TEST_F(VentanaWidgets, typing_into_a_line_and_a_masked_field) {
  click(ventana::kLinea.x + 200, medio_y(ventana::kLinea));
  ASSERT_NE(linea_con("campo linea"), "");
  teclear("hola mundo");
  ASSERT_NE(linea_con("campo linea texto hola mundo|caret 0 10"), "");
  click(ventana::kClave.x + 200, medio_y(ventana::kClave));
  ASSERT_NE(linea_con("campo clave"), "");
  teclear("secreto");
  // The state holds the text...
  ASSERT_NE(linea_con("campo clave texto secreto|caret 0 7"), "");
  apartar();
  Modelo m;
  m.linea = con(m.linea, "hola mundo");
  m.clave = con(m.clave, "secreto");
  m.foco = ventana::Campo::Clave;
  EXPECT_EQ(muestra(m, ventana::kLinea), "");

  // ...and the window shows bullets: it shows the masked field, not a plain one holding the text.
  click(ventana::kLinea.x + 380, medio_y(ventana::kLinea));
  ASSERT_NE(linea_con("campo linea"), "");
  apartar();
  m.foco = ventana::Campo::Linea;
  EXPECT_EQ(muestra(m, ventana::kClave), "");
  Modelo plain = m;
  plain.clave = con(ventana::TextInputState{}, "secreto");
  const auto shown = capture_window(window_);
  ASSERT_TRUE(shown.has_value());
  EXPECT_NE(diferencias(*shown, esperada(plain), ventana::kClave), "");
  cerrar();
}

TEST_F(VentanaWidgets, a_mouse_drag_selects_and_typing_replaces_the_selection) {
  const Caja f = ventana::kLinea;
  click(f.x + 380, medio_y(f));
  ASSERT_NE(linea_con("campo linea"), "");
  teclear("hola mundo");
  ASSERT_NE(linea_con("texto hola mundo|caret 0 10"), "");
  // From just right of the space to past the end: the field maps x from 11 pixels inside its frame.
  const std::string text = "hola mundo";
  const float from = f.x + 11 + quorvel_widget_text_input::prefix_width(text, 5) + 1;
  const float to = f.x + 11 + quorvel_widget_text_input::prefix_width(text, 10) + 30;
  const float y = medio_y(f);
  std::string drag = "mousemove --window " + window_ + " " + px(from) + " " + px(y) + " mousedown 1";
  for (int i = 1; i <= 6; ++i) {
    drag += " mousemove --window " + window_ + " " + px(from + (to - from) * static_cast<float>(i) / 6) + " " + px(y);
  }
  xdo(drag + " mouseup 1");
  ASSERT_NE(linea_con("texto hola mundo|caret 0 10|sel 5 10"), "");
  // The focused field shows its selection and caret over the text.
  apartar();
  Modelo m;
  m.linea = con(m.linea, "hola mundo");
  m.linea.editor.cursor.anchor = quorvel_widget_text_editor_core::cursor::Pos{0, 5};
  m.foco = ventana::Campo::Linea;
  EXPECT_EQ(muestra(m, f), "");
  teclear("gente");
  ASSERT_NE(linea_con("texto hola gente|caret 0 10|sel 10 10"), "");
  cerrar();
}

TEST_F(VentanaWidgets, a_multi_line_area_wraps_and_moves_by_visual_rows) {
  const Caja a = ventana::kArea;
  click(a.x + 100, a.y + 100);
  ASSERT_NE(linea_con("campo area"), "");
  const std::string text = "uno dos tres cuatro cinco seis siete ocho nueve diez once doce trece";
  teclear(text);
  // The painted box's width reached the state: the text wraps into rows, the caret on the last.
  const std::string typed = linea_con("campo area texto " + text + "|");
  ASSERT_NE(typed, "");
  std::size_t line = 0, col = 0, sel_a = 0, sel_b = 0, row = 0, rows = 0;
  const auto leer = [&](const std::string& l) {
    return std::sscanf(l.c_str() + l.find("|caret"), "|caret %zu %zu|sel %zu %zu|fila %zu de %zu", &line, &col, &sel_a,
                       &sel_b, &row, &rows) == 6;
  };
  ASSERT_TRUE(leer(typed)) << typed;
  ASSERT_GE(rows, 2u) << typed;
  EXPECT_EQ(row, rows - 1);
  EXPECT_EQ(col, text.size());

  tecla("Up");
  const std::string up = linea_con("|fila " + std::to_string(rows - 2) + " de");
  ASSERT_NE(up, "");
  ASSERT_TRUE(leer(up));
  EXPECT_LT(col, text.size());
  EXPECT_EQ(line, 0u);
  const std::size_t up_col = col;
  // The caret shows where the model has it, on the wrapped rows the window painted.
  apartar();
  Modelo m;
  m.area = con(m.area, text);
  m.area.editor.set_caret_at(0, up_col);
  m.foco = ventana::Campo::Area;
  EXPECT_EQ(muestra(m, a), "");

  // Down again keeps the pixel x: back at the end. Home goes to the row's start.
  tecla("Down");
  ASSERT_NE(linea_con("|caret 0 " + std::to_string(text.size()) + "|"), "");
  tecla("Home");
  ASSERT_NE(linea([&](const std::string& l) { return leer(l) && col != text.size(); }), "");
  EXPECT_EQ(row, rows - 1);
  EXPECT_GT(col, up_col);
  // A press on the first row puts the caret there. On a fast machine all the above may take less
  // than a series of clicks lasts, and a press at the first click's column would select a word.
  std::this_thread::sleep_for(500ms);
  const auto metricas = m.area.metricas();
  click(a.x + metricas.pad_left - 4, a.y + metricas.pad_top + metricas.line_height / 2);
  ASSERT_NE(linea_con("|caret 0 0|sel 0 0|fila 0 de"), "");
  cerrar();
}

TEST_F(VentanaWidgets, a_styled_button_shows_its_border_and_sheen_and_clicks) {
  apartar();
  const Modelo m;
  EXPECT_EQ(muestra(m, ventana::kBoton), "");
  const auto shown = capture_window(window_);
  ASSERT_TRUE(shown.has_value());
  const Caja b = ventana::kBoton;
  const auto fill = ventana::kEstiloBoton.fill;
  const auto middle = shown->at(static_cast<int>(b.x + 20), static_cast<int>(b.y + b.h / 2));
  const auto left = shown->at(static_cast<int>(b.x), static_cast<int>(b.y + b.h / 2));
  const auto top = shown->at(static_cast<int>(b.x + 20), static_cast<int>(b.y + 4));
  const auto bottom = shown->at(static_cast<int>(b.x + 20), static_cast<int>(b.y + b.h - 3));
  // The middle is the fill; the border a lighter ring of it; the sheen lightens the top and darkens the bottom.
  EXPECT_NEAR(middle[2], fill.b * 255, 3);
  EXPECT_GT(left[0], middle[0] + 15);
  EXPECT_GT(top[0], middle[0] + 8);
  EXPECT_LT(bottom[0], middle[0]);
  click(b.x + b.w / 2, medio_y(b));
  EXPECT_NE(linea_con("boton 1"), "");
  cerrar();
}

TEST_F(VentanaWidgets, a_scroll_view_flings_to_its_end_and_the_wheel_stops_at_its_start) {
  const Caja s = ventana::kScroll;
  const float x = s.x + s.w / 2;
  const float y = s.y + s.h - 40;
  const float fin = ventana::kContenido - s.h;
  // A quick drag up of 160 pixels, released while moving. On a loaded machine the release can come
  // late and carry no speed; the drag is then tried again from the start.
  float end = 0;
  for (int intento = 0; intento < 5 && end != fin; ++intento) {
    std::string drag = "mousemove --window " + window_ + " " + px(x) + " " + px(y) + " mousedown 1";
    for (int i = 1; i <= 8; ++i)
      drag += " sleep 0.01 mousemove --window " + window_ + " " + px(x) + " " +
              px(y - 20.0f * static_cast<float>(i));
    xdo(drag + " mouseup 1");
    const std::string released = linea_con("suelta ");
    ASSERT_NE(released, "");
    float at = 0, velocity = 0;
    ASSERT_EQ(std::sscanf(released.c_str(), "suelta %f %f", &at, &velocity), 2);
    EXPECT_GT(at, 100);
    if (velocity > 0) {
      // The fling carries the view past where the pointer left it, and stops exactly at the end.
      const std::string rest = linea_con("reposo ");
      ASSERT_NE(rest, "");
      ASSERT_EQ(std::sscanf(rest.c_str(), "reposo %f", &end), 1);
    }
    if (end != fin) {
      xdo("mousemove --window " + window_ + " " + px(x) + " " + px(y) + " click --repeat 30 --delay 5 4");
      ASSERT_NE(linea_con("scroll 0.000000"), "");
    }
  }
  EXPECT_EQ(end, fin);
  apartar();
  Modelo m;
  m.offset = fin;
  EXPECT_EQ(muestra(m, s), "");

  // The wheel going up far more than the content: the view stops at its start.
  xdo("mousemove --window " + window_ + " " + px(x) + " " + px(y) + " click --repeat 30 --delay 5 4");
  ASSERT_NE(linea_con("scroll 0.000000"), "");
  apartar();
  m.offset = 0;
  EXPECT_EQ(muestra(m, s), "");
  cerrar();
}
}  // namespace
