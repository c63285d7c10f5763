#pragma once

// The widgets' window for the window tests: a line field, a masked field, a multi-line area, a
// styled button and a scroll view, each at a fixed place so that a test knows where to point and
// which pixels to compare. The program in the window and the test build the same view from the
// same model.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/unicode/utf8.hpp"
#include "quorvel_compositor/view.hpp"
#include "quorvel_entrada/teclado.hpp"
#include "quorvel_widget_button/button.hpp"
#include "quorvel_widget_scroll/scroll.hpp"
#include "quorvel_widget_text_input/area.hpp"
#include "quorvel_widget_text_input/build_input.hpp"
#include "quorvel_widget_text_input/text_input_state.hpp"

namespace ventana {
namespace bl = platform::boxlayout;
using platform::vector::Color;
using quorvel_widget_text_input::TextInputEvent;
using quorvel_widget_text_input::TextInputState;

enum class Campo : std::uint8_t { Ninguno, Linea, Clave, Area };

namespace msg {
/// An event of a field's view.
struct Evento {
  Campo campo = Campo::Ninguno;
  TextInputEvent evento{};
};
/// A key for the focused field.
struct Tecla {
  quorvel_entrada::KeyEvent key{};
};
struct Boton {};
/// The scroll view dragged by dy, or released with vertical velocity vy (pixels per second).
struct Arrastre {
  float dy = 0;
};
struct Suelta {
  float vy = 0;
};
/// A wheel step over the scroll view, in lines.
struct Rueda {
  float dy = 0;
};
/// A frame of the fling, dt seconds after the previous one.
struct Tick {
  float dt = 0;
};
}  // namespace msg
using Msg = std::variant<msg::Evento, msg::Tecla, msg::Boton, msg::Arrastre, msg::Suelta, msg::Rueda, msg::Tick>;

struct Modelo {
  TextInputState linea{};
  TextInputState clave = TextInputState::masked_input();
  TextInputState area = TextInputState::multiline();
  Campo foco = Campo::Ninguno;
  /// Offset and fling velocity of the scroll view.
  float offset = 0;
  float velocidad = 0;
  int pulsaciones = 0;
};

/// Where each widget sits in the window, in pixels.
struct Caja {
  float x = 0, y = 0, w = 0, h = 0;
};
inline constexpr Caja kLinea{20, 20, 400, 34};
inline constexpr Caja kClave{20, 70, 400, 34};
inline constexpr Caja kArea{20, 120, 240, 160};
inline constexpr Caja kBoton{460, 20, 140, 36};
inline constexpr Caja kScroll{460, 120, 200, 300};
inline constexpr int kFilas = 16;
inline constexpr float kAltoFila = 50;
inline constexpr float kContenido = kFilas * kAltoFila;
/// Share of the fling's velocity kept per second.
inline constexpr float kDecay = 0.2f;
/// Pixels a wheel line scrolls.
inline constexpr float kPasoRueda = 40;

inline const Color kFondo = Color::rgba8(24, 26, 32);
inline const Color kTextoArea = Color::rgba8(214, 222, 232);
inline const quorvel_widget_button::ButtonStyle kEstiloBoton{
    .fill = Color::rgba8(52, 92, 200), .hover = Color::rgba8(70, 110, 220), .text = Color::rgba8(255, 255, 255),
    .radius = 6};

inline bl::Style en(const Caja& c) {
  bl::Style s;
  s.position = bl::Position::Absolute;
  s.inset = {.left = bl::LengthPercentageAuto::length(c.x),
             .right = bl::LengthPercentageAuto::auto_(),
             .top = bl::LengthPercentageAuto::length(c.y),
             .bottom = bl::LengthPercentageAuto::auto_()};
  s.size = {bl::Dimension::length(c.w), bl::Dimension::length(c.h)};
  return s;
}

/// The colour of row i of the scroll view.
inline Color color_fila(int i) {
  return Color::rgba8(static_cast<std::uint8_t>(40 + 13 * i), static_cast<std::uint8_t>(200 - 9 * i),
                      static_cast<std::uint8_t>(i % 2 == 0 ? 90 : 170));
}

inline quorvel_widget_text_input::InputAction<Msg> eventos(Campo campo) {
  return quorvel_widget_text_input::input_events<Msg>(
      [campo](const TextInputEvent& e) { return std::optional<Msg>(msg::Evento{campo, e}); });
}

/// The multi-line area: its visual rows as texts, the caret as a bar, and a painter that reports the
/// box's width to the state so that the next event wraps at it.
inline quorvel_compositor::View<Msg> vista_area(const Modelo& m) {
  using V = quorvel_compositor::View<Msg>;
  namespace area = quorvel_widget_text_input::area;
  const TextInputState& s = m.area;
  const auto metricas = s.metricas();
  const std::string text = s.text();
  const float wrap = s.box_width.get() <= 1 ? 0 : s.box_width.get() - metricas.pad_left - metricas.pad_right;
  const auto rows = area::visual_layout(text, wrap, metricas);
  std::vector<V> children;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::u32string line = platform::unicode::to_utf32(area::nth_line(text, rows[r].line));
    const std::string row_text =
        platform::unicode::to_utf8(line.substr(rows[r].start, rows[r].end - rows[r].start)).value_or("");
    const float top = metricas.pad_top + static_cast<float>(r) * metricas.line_height;
    children.push_back(
        V(en({metricas.pad_left, top, wrap > 0 ? wrap + 4 : 1000, metricas.line_height}))
            .text_aligned(row_text, metricas.size, kTextoArea, quorvel_compositor::TextAlign::Start)
            .text_with([](quorvel_compositor::TextSpec& t) { t.no_wrap = true; }));
  }
  if (m.foco == Campo::Area) {
    const std::size_t r = s.vrow_del_caret();
    const std::string line(area::nth_line(text, rows[r].line));
    const float x = metricas.pad_left + area::seg_width(line, rows[r].start, s.editor.cursor.col, metricas);
    const float top = metricas.pad_top + static_cast<float>(r) * metricas.line_height;
    children.push_back(V(en({x, top + 1, 1.5f, metricas.line_height - 2})).background(kTextoArea));
  }
  return V(en(kArea))
      .background(Color::rgba8(20, 26, 38))
      .clip(true)
      .children(std::move(children))
      .paint_with([s](platform::vector::Scene&, quorvel_text::Typesetter&, quorvel_compositor::PaintRect rect) {
        s.fijar_ancho_caja(rect.w);
      })
      .on_click_at([](float x, float y, float, float) {
        return std::optional<Msg>(msg::Evento{Campo::Area, quorvel_widget_text_input::evento::PointerDown{x, y}});
      })
      .draggable_at([](quorvel_compositor::DragPhase phase, float dx, float dy, float x, float y) {
        if (phase == quorvel_compositor::DragPhase::End) {
          return std::optional<Msg>(msg::Evento{Campo::Area, quorvel_widget_text_input::evento::PointerUp{}});
        }
        return std::optional<Msg>(msg::Evento{Campo::Area, quorvel_widget_text_input::evento::PointerDrag{x, y, dx, dy}});
      });
}

/// The scroll view: rows of distinct colours moved up by the offset, inside a clipped viewport.
inline quorvel_compositor::View<Msg> vista_scroll(const Modelo& m) {
  using V = quorvel_compositor::View<Msg>;
  std::vector<V> rows;
  for (int i = 0; i < kFilas; ++i) {
    const float top = static_cast<float>(i) * kAltoFila - m.offset;
    if (top >= kScroll.h || top + kAltoFila <= 0) continue;
    rows.push_back(V(en({0, top, kScroll.w, kAltoFila})).background(color_fila(i)));
  }
  return V(en(kScroll))
      .background(Color::rgba8(10, 10, 10))
      .clip(true)
      .children(std::move(rows))
      .rare_with([](quorvel_compositor::ViewRare<Msg>& r) {
        r.draggable_velocity = std::make_shared<
            const std::function<std::optional<Msg>(quorvel_compositor::DragPhase, float, float, float, float)>>(
            [](quorvel_compositor::DragPhase phase, float, float dy, float, float vy) -> std::optional<Msg> {
              if (phase == quorvel_compositor::DragPhase::End) return msg::Suelta{vy};
              return msg::Arrastre{dy};
            });
      })
      .on_scroll([](float, float dy) { return std::optional<Msg>(msg::Rueda{dy}); });
}

inline quorvel_compositor::View<Msg> vista(const Modelo& m) {
  using V = quorvel_compositor::View<Msg>;
  static const quorvel_widget_text_input::TextInputPalette palette;
  const auto campo = [&](const Caja& caja, const TextInputState& s, const char* placeholder, Campo c) {
    std::vector<V> field;
    field.push_back(quorvel_widget_text_input::build_input<Msg>(s, placeholder, m.foco == c, palette, eventos(c), true));
    return V(en(caja)).children(std::move(field));
  };
  bl::Style root;
  root.size = {bl::Dimension::percent(100), bl::Dimension::percent(100)};
  std::vector<V> children;
  children.push_back(campo(kLinea, m.linea, "Nombre", Campo::Linea));
  children.push_back(campo(kClave, m.clave, "Clave", Campo::Clave));
  children.push_back(vista_area(m));
  children.push_back(quorvel_widget_button::button_styled<Msg>(
      "Guardar", en(kBoton), quorvel_compositor::TextAlign::Centre, kEstiloBoton, msg::Boton{}));
  children.push_back(vista_scroll(m));
  return V(root).background(kFondo).children(std::move(children));
}
}  // namespace ventana
