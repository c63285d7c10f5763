/*
 * Turns a read-only Modelo into the view tree of the whole window, with raiz as the entry point
 * that stacks toolbar, centre row and status bar. The functions keep no state between calls: each
 * call builds fresh views from the model, and user input comes back as Msg values carried by the
 * views or made by their callbacks. Colours are read from Tema by index, so a shade shared by
 * several parts is the same index repeated here. What floats over the canvas is placed by the zoom
 * and offset in m.ui.vista, which turn board coordinates into pixels of the canvas area.
 */
#include "tolvane_app/vista.hpp"

#include <cmath>

#include <fmt/format.h>

#include "mostrar.hpp"
#include "quorvel_widget_text_input/build_input.hpp"
#include "tolvane_quorvel/herramientas.hpp"

namespace tolvane_app::vista {
namespace {
namespace bl = platform::boxlayout;
using quorvel_compositor::Role;
using quorvel_compositor::Style;
using quorvel_compositor::TextAlign;

bl::Dimension px(float v) { return bl::Dimension::length(v); }
// Percentages run to 100, not to 1: pct(50) is half of the parent.
bl::Dimension pct(float v) { return bl::Dimension::percent(v); }
bl::LengthPercentage lp(float v) { return bl::LengthPercentage::length(v); }
// Edges takes both horizontal sides first, then both vertical ones, unlike the CSS order.
// relleno(8, 6) leaves 8 px at either side and 6 px above and below.
bl::Edges<bl::LengthPercentage> relleno(float horizontal, float vertical) {
  return {lp(horizontal), lp(horizontal), lp(vertical), lp(vertical)};
}
bl::Size<bl::LengthPercentage> hueco(float v) { return {lp(v), lp(v)}; }

// A row that keeps its natural width when its parent is tight, since flex_shrink is 0. Callers
// that want it to give way, as grupo does, must raise that value again.
Style fila(float gap) {
  Style s;
  s.gap = hueco(gap);
  s.flex_shrink = 0;
  s.align_items = bl::Align::Center;
  return s;
}

// Takes the view out of its parent's flow, so it pushes no sibling aside. x and y count from the
// parent's top left corner; the right and bottom insets stay unset, leaving the size to the
// content or to the caller.
Style absoluto(float x, float y) {
  Style s;
  s.position = bl::Position::Absolute;
  s.inset.left = bl::LengthPercentageAuto::length(x);
  s.inset.top = bl::LengthPercentageAuto::length(y);
  return s;
}

Color de_bytes(const tolvane_core::Color& c) { return Color::rgba8(c.r, c.g, c.b, c.a); }

V separador(const Tema& tema) {
  Style s;
  s.size = {px(1), px(26)};
  return V(std::move(s)).background(tema[13]);
}

// Takes all the free width of its row, which pushes whatever follows to the far end: the last
// three toolbar buttons, or the state text of the status bar.
V espaciador() {
  Style s;
  s.flex_grow = 1;
  return V(std::move(s));
}

// Sets no width, so it is as wide as its text and can share a row. texto asks for the full width
// and would crowd its neighbours there.
V etiqueta(std::string texto, float tamano, Color color) {
  return V{}.text_aligned(std::move(texto), tamano, color, TextAlign::Start);
}

// A text field whose presses and drags go to its state, as `Campo` messages of its focus value.
V campo(const quorvel_widget_text_input::TextInputState& estado, const char* placeholder, bool enfocado,
        const Tema& tema, Enfoque foco) {
  namespace ti = quorvel_widget_text_input;
  // foco is captured by value because the callback runs after this call has returned. It tells the
  // handler which of the fields the event belongs to.
  const auto puntero = ti::input_events<Msg>([foco](const ti::TextInputEvent& e) -> std::optional<Msg> {
    // A pointer merely passing over the field changes nothing, so it costs no update.
    if (std::holds_alternative<ti::evento::PointerExtra>(e)) return std::nullopt;
    return Msg{msg::Campo{foco, e}};
  });
  return ti::build_input<Msg>(estado, placeholder, enfocado, paleta_campo(tema), puntero, true);
}

// The session's own address: wrapped at any character, since it has no spaces, so that all of it
// shows; selectable, a click selecting all of it for a copy; named by itself for screen readers.
V caja_direccion(const std::string& direccion, const Tema& t) {
  Style caja;
  caja.size.width = pct(100);
  caja.padding = relleno(8, 6);
  // The inner view needs a definite width, otherwise the long address has no limit to break
  // against and runs out of the box.
  Style ancho;
  ancho.size.width = pct(100);
  std::vector<V> texto_;
  texto_.push_back(V(std::move(ancho))
                       .text_aligned(direccion, 11, t[9], TextAlign::Start)
                       .text_with([](quorvel_compositor::TextSpec& s) { s.overflow_anywhere = true; })
                       .selectable(kClaveDireccion, true)
                       .cursor(quorvel_compositor::Cursor::Text));
  return V(std::move(caja)).radius(6).background(t[3]).aria_label(direccion).children(std::move(texto_));
}

// A row of small buttons: in a window narrower than itself it wraps them as the toolbar does.
V grupo(V fila_) {
  // Edits the style of a view already built. Wrapping alone would not do: fila sets flex_shrink to
  // 0, so the group would keep its one-line width and stick out of a narrow window.
  fila_.fields.style.flex_wrap = bl::FlexWrap::Wrap;
  fila_.fields.style.flex_shrink = 1;
  return fila_;
}

// Too narrow a window moves the controls that do not fit onto further rows, widths and order kept,
// so that every control stays in the window.
V barra_herramientas(const Modelo& m) {
  const Tema& t = m.tema;
  const auto estilo = estilo_boton(t);
  std::vector<V> hijos;
  hijos.push_back(grupo(tolvane_quorvel::herramientas_view(
      m.ui.herramienta, paleta_lienzo(t), [](tolvane_quorvel::Herramienta h) { return Msg{msg::Usar{h}}; })));
  hijos.push_back(separador(t));
  hijos.push_back(grupo(V(fila(4)).children(tintas(kTintas, m.ui.tinta, t))));
  hijos.push_back(separador(t));
  hijos.push_back(grupo(V(fila(4)).children(grosores(kGrosores, m.ui.grosor, t))));
  hijos.push_back(separador(t));
  // The arrows show; screen readers read the words.
  hijos.push_back(boton("↶", estilo, msg::Deshacer{}, 38).aria_label("deshacer"));
  hijos.push_back(boton("↷", estilo, msg::Rehacer{}, 38).aria_label("rehacer"));
  hijos.push_back(boton("encuadrar", estilo, msg::Encuadrar{}, 110));
  hijos.push_back(espaciador());
  hijos.push_back(boton("cajón", estilo, msg::Panel{Lateral::Cajon}, 90));
  hijos.push_back(boton("guardar", estilo, msg::Guardar{}, 100));
  // Only the label follows the session. The message is AbrirSesion in both cases, so its handler
  // has to cope with a session that is already open.
  hijos.push_back(boton(m.sesion ? "en sesión" : "compartir", estilo, msg::AbrirSesion{}, 110));

  Style s = fila(6);
  s.size.width = pct(100);
  // A minimum rather than a fixed height, so the bar can grow when it wraps. Two rows of buttons
  // need 34 + 6 + 34 px plus 4 px of padding above and below, 82 in all.
  s.min_size.height = px(52);
  s.padding = relleno(10, 4);
  s.flex_wrap = bl::FlexWrap::Wrap;
  return V(std::move(s)).background(t[1]).children(std::move(hijos));
}

// Children go in from back to front: the canvas, the hands of the others, then the field for a
// text being written. The last two are absolute, so this view is the origin their coordinates
// count from.
V area_lienzo(const Modelo& m) {
  const Tema& t = m.tema;
  std::vector<V> hijos;
  hijos.push_back(tolvane_quorvel::lienzo_view(m.replica.doc, m.ui, paleta_lienzo(t), lienzo()));
  for (V& mano : manos(m.presencias, m.ui.vista)) hijos.push_back(std::move(mano));
  if (m.texto_pendiente) {
    const auto& v = m.ui.vista;
    // Board point to pixels: with zoom 1.5 and offset 20, an x of 100 lands at 170. Only the
    // position follows the zoom; the field stays 320 by 40 px.
    Style s = absoluto(m.texto_pendiente->x * v.zoom + v.offset.x, m.texto_pendiente->y * v.zoom + v.offset.y);
    s.size = {px(320), px(40)};
    std::vector<V> entrada;
    entrada.push_back(
        campo(m.entrada_texto, "escribí y Enter (Esc cancela)", m.foco == Enfoque::Texto, t, Enfoque::Texto));
    hijos.push_back(V(std::move(s)).children(std::move(entrada)));
  }
  Style s;
  s.size.height = pct(100);
  // Takes the width the side panel leaves, or the whole row when there is no panel.
  s.flex_grow = 1;
  return V(std::move(s)).children(std::move(hijos));
}

// Only the upper part depends on m.sesion, which must hold a value before its fields are read. The
// field and button for joining follow in both cases, so one can join without having opened a
// session first.
std::vector<V> contenido_sesion(const Modelo& m) {
  const Tema& t = m.tema;
  const auto estilo = estilo_boton(t);
  std::vector<V> hijos;
  hijos.push_back(titulo("la sesión", t));
  if (!m.sesion) {
    hijos.push_back(texto("nadie más está mirando esta tolvane.", 13, t[10]));
    hijos.push_back(boton("abrir sesión", estilo, msg::AbrirSesion{}, 150));
  } else {
    hijos.push_back(texto("tu dirección (pasásela al otro):", 12, t[10]));
    hijos.push_back(caja_direccion(m.sesion->direccion, t));
    const std::string pares = m.sesion->sin_respuesta == 0
                                  ? fmt::format("{} par(es)", m.sesion->pares)
                                  : fmt::format("{} par(es), {} sin respuesta", m.sesion->pares, m.sesion->sin_respuesta);
    // The separator belongs to this piece, so with nobody waiting the line shows no stray dot.
    // With 2 pares, 1 sin_respuesta, 1 esperando and 1 presencia it reads "2 par(es), 1 sin
    // respuesta · 1 esperan que te unas · 1 mano(s) a la vista".
    const std::string esperan =
        m.sesion->esperando > 0 ? fmt::format(" · {} esperan que te unas", m.sesion->esperando) : std::string();
    hijos.push_back(texto(fmt::format("{}{} · {} mano(s) a la vista", pares, esperan, m.presencias.size()), 12, t[10]));
  }
  hijos.push_back(texto("unirse a otra tolvane:", 12, t[10]));
  Style caja;
  caja.size = {pct(100), px(40)};
  std::vector<V> union_;
  union_.push_back(campo(m.entrada_union, "/ip4/…/tcp/…/p2p/…", m.foco == Enfoque::Union, t, Enfoque::Union));
  hijos.push_back(V(std::move(caja)).children(std::move(union_)));
  hijos.push_back(boton("unirme", estilo, msg::Unirse{}, 120));
  hijos.push_back(texto("todo lo que entra viene firmado; lo que no verifica se descarta.", 11, t[10]));
  return hijos;
}

std::vector<V> contenido_cajon(const Modelo& m) {
  const Tema& t = m.tema;
  std::vector<V> hijos;
  hijos.push_back(titulo("el cajón", t));
  hijos.push_back(texto(fmt::format("{} tolvanes en {}", m.fichas.size(), mostrar_ruta(m.cajon.dir)), 12, t[10]));
  hijos.push_back(boton("nueva", estilo_boton(t), msg::Nueva{}, 120));
  Style lista;
  lista.flex_direction = bl::FlexDirection::Column;
  lista.size.width = pct(100);
  // The list takes the height left under the title, the count and the button.
  lista.flex_grow = 1;
  lista.gap = hueco(6);
  hijos.push_back(V(std::move(lista)).children(panel_cajon(m.fichas, m)));
  return hijos;
}

// Expects a panel to be chosen: every value other than Sesion draws the drawer, Ninguno included,
// so raiz tests for Ninguno before calling.
V panel_lateral(const Modelo& m) {
  // In a narrow window the panel gives up width before the canvas does: it never takes more than
  // half the row.
  Style s;
  s.flex_direction = bl::FlexDirection::Column;
  s.size = {px(300), pct(100)};
  // The cap wins over the 300 px below a window of 600: at 500 the panel is 250 wide, at 1000 it
  // is 300 and the canvas gets 700.
  s.max_size.width = pct(50);
  s.padding = relleno(14, 12);
  s.gap = hueco(10);
  s.flex_shrink = 0;
  return V(std::move(s))
      .background(m.tema[1])
      .children(m.panel == Lateral::Sesion ? contenido_sesion(m) : contenido_cajon(m));
}

V barra_estado(const Modelo& m) {
  std::vector<V> hijos;
  hijos.push_back(etiqueta(linea_titulo(m), 12, m.tema[9]));
  hijos.push_back(espaciador());
  hijos.push_back(etiqueta(m.estado, 12, m.tema[10]));
  Style s = fila(12);
  s.size = {pct(100), px(30)};
  s.padding = relleno(12, 0);
  return V(std::move(s)).background(m.tema[1]).children(std::move(hijos));
}
}  // namespace

V raiz(const Modelo& m) {
  std::vector<V> centro;
  centro.push_back(area_lienzo(m));
  if (m.panel != Lateral::Ninguno) centro.push_back(panel_lateral(m));
  Style principal;
  principal.size.width = pct(100);
  // The centre absorbs the height left between the two bars, both of which refuse to shrink.
  principal.flex_grow = 1;

  std::vector<V> hijos;
  hijos.push_back(barra_herramientas(m));
  hijos.push_back(V(std::move(principal)).children(std::move(centro)));
  hijos.push_back(barra_estado(m));
  Style s;
  s.flex_direction = bl::FlexDirection::Column;
  s.size = {pct(100), pct(100)};
  return V(std::move(s)).background(m.tema[0]).children(std::move(hijos));
}

// The full width makes each text a line of its own in a column and gives long ones a limit to wrap
// at.
V texto(std::string texto, float tamano, Color color) {
  Style s;
  s.size.width = pct(100);
  return V(std::move(s)).text_aligned(std::move(texto), tamano, color, TextAlign::Start);
}

V titulo(std::string texto_, const Tema& tema) {
  return V{}.text_aligned(std::move(texto_), 16, tema[9], TextAlign::Start);
}

// The size is fixed and does not follow the label, so a longer label needs a larger ancho from the
// caller. The message is made when the view is built, not at the click, and so carries the values
// of that moment.
V boton(std::string etiqueta_, const quorvel_widget_button::ButtonStyle& colores, Msg mensaje, float ancho) {
  Style s;
  s.size = {px(ancho), px(34)};
  return quorvel_widget_button::button_styled(std::move(etiqueta_), std::move(s), TextAlign::Centre, colores,
                                              std::move(mensaje));
}

// The callbacks capture nothing, so a set made for one view tree stays valid however the model
// changes. They only wrap the numbers they get into messages; turning these into board coordinates
// is left to the receiver. Scrolling drops the horizontal part.
tolvane_quorvel::Cables<Msg> lienzo() {
  using F2 = std::function<Msg(float, float)>;
  return tolvane_quorvel::Cables<Msg>{
      .drag = std::make_shared<const std::function<Msg(quorvel_compositor::DragPhase, float, float, float, float)>>(
          [](quorvel_compositor::DragPhase fase, float dx, float dy, float px_, float py_) {
            return Msg{msg::Drag{fase, dx, dy, px_, py_}};
          }),
      .click = std::make_shared<const F2>([](float x, float y) { return Msg{msg::Click{x, y}}; }),
      .scroll = std::make_shared<const F2>([](float, float dy) { return Msg{msg::Rueda{dy}}; }),
      .mover = std::make_shared<const F2>([](float x, float y) { return Msg{msg::Puntero{x, y}}; }),
  };
}

// A row without a colour stands for the theme's own ink and is painted with tema[9]. Radius 11 is
// half of the 22 px side, which makes the swatch a circle.
std::vector<V> tintas(std::span<const TintaFila> filas, const std::optional<tolvane_core::Color>& actual,
                      const Tema& tema) {
  std::vector<V> vistas;
  for (const TintaFila& f : filas) {
    // Both sides are optionals: two empty ones compare equal, so the swatch without a colour is
    // marked when no colour is set.
    const bool elegida = f.tinta == actual;
    Style s;
    s.size = {px(22), px(22)};
    // The border takes its 2 px whether chosen or not; an unchosen swatch paints it in the
    // toolbar's background colour. Choosing another therefore shifts nothing.
    s.border = {lp(2), lp(2), lp(2), lp(2)};
    vistas.push_back(V(std::move(s))
                         .radius(11)
                         .background(f.tinta ? de_bytes(*f.tinta) : tema[9])
                         .border(elegida ? tema[15] : tema[1], 2.0)
                         .role(Role::Button)
                         .aria_label(f.nombre)
                         .tooltip(f.nombre)
                         .aria_pressed(elegida)
                         .on_click(msg::Tinta{f.tinta}));
  }
  return vistas;
}

// Each button shows a sample as thick as the stroke it sets: for 6 the bar is 16 by 6 px with a
// radius of 3, which rounds its ends. The button stays 26 px square, so that is the room for the
// thickest sample.
std::vector<V> grosores(std::span<const float> anchos, float actual, const Tema& tema) {
  std::vector<V> vistas;
  for (const float w : anchos) {
    // Floats are compared with a margin, so a width that went through arithmetic or storage still
    // marks its button. A width far from all the offered ones marks none.
    const bool elegido = std::abs(actual - w) < 0.01F;
    Style barra;
    barra.size = {px(16), px(w)};
    std::vector<V> muestra;
    muestra.push_back(V(std::move(barra)).radius(w / 2.0).background(tema[9]));
    Style s;
    s.size = {px(26), px(26)};
    s.justify_content = bl::Align::Center;
    s.align_items = bl::Align::Center;
    const std::string nombre = fmt::format("grosor {}", w);
    vistas.push_back(V(std::move(s))
                         .radius(6)
                         .background(elegido ? tema[7] : tema[1])
                         .role(Role::Button)
                         .aria_label(nombre)
                         .tooltip(nombre)
                         .aria_pressed(elegido)
                         .on_click(msg::Grosor{w})
                         .children(std::move(muestra)));
  }
  return vistas;
}

std::vector<V> panel_cajon(std::span<const tolvane_store::Ficha> fichas, const Modelo& m) {
  const Tema& t = m.tema;
  std::vector<V> vistas;
  for (const auto& f : fichas) {
    // A board that has no path yet matches no card, and the test for a value must come before the
    // dereference.
    const bool abierta = m.ruta && *m.ruta == f.ruta;
    Style s;
    s.flex_direction = bl::FlexDirection::Column;
    s.size.width = pct(100);
    s.padding = relleno(8, 6);
    std::vector<V> hijos;
    hijos.push_back(texto(f.titulo, 14, t[9]));
    hijos.push_back(texto(fmt::format("{} elementos", f.elementos), 11, t[10]));
    vistas.push_back(V(std::move(s))
                         .radius(6)
                         .background(abierta ? t[7] : t[2])
                         .on_click(msg::Abrir{f.ruta})
                         .children(std::move(hijos)));
  }
  return vistas;
}

// One mark per presence, a dot with the name beside it, both in that person's colour. The dot
// grows from 8 to 12 px while the person draws. Marks keep their size at any zoom; only their
// place follows the view, with the same formula as the pending text.
std::vector<V> manos(std::span<const Mano> presencias, const tolvane_quorvel::Vista& vista) {
  std::vector<V> vistas;
  for (const Mano& mano : presencias) {
    const tolvane_net::Presencia& p = mano.presencia;
    const Color color = Color::rgba8(p.color[0], p.color[1], p.color[2], p.color[3]);
    const float punto = p.dibujando ? 12 : 8;
    Style s;
    s.size = {px(punto), px(punto)};
    std::vector<V> hijos;
    hijos.push_back(V(std::move(s)).radius(6).background(color));
    hijos.push_back(etiqueta(p.nombre, 11, color));
    // The mark's top left corner sits at the point: x 50 at zoom 2 with offset -10 gives 90.
    Style marca = absoluto(p.x * vista.zoom + vista.offset.x, p.y * vista.zoom + vista.offset.y);
    marca.gap = hueco(4);
    marca.align_items = bl::Align::Center;
    vistas.push_back(V(std::move(marca)).children(std::move(hijos)));
  }
  return vistas;
}

// tinta is the entry tintas paints for a row without a colour, and fondo the one raiz puts behind
// everything; change them together.
tolvane_quorvel::Paleta paleta_lienzo(const Tema& tema) {
  return {.fondo = tema[0], .tinta = tema[9], .acento = tema[15], .ejes = tema[10], .texto = tema[9]};
}

quorvel_widget_text_input::TextInputPalette paleta_campo(const Tema& tema) {
  quorvel_widget_text_input::TextInputPalette p;
  p.bg = tema[3];
  p.bg_focus = tema[4];
  p.border = tema[13];
  p.border_focus = tema[14];
  p.text = tema[9];
  p.placeholder = tema[11];
  p.caret = tema[9];
  p.selection = tema[7];
  return p;
}

quorvel_widget_button::ButtonStyle estilo_boton(const Tema& tema) {
  return {.fill = tema[5], .hover = tema[6], .text = tema[9], .radius = 5.0};
}

// The dot for unsaved changes follows the title directly and zoom is shown as a rounded
// percentage: a changed "mapa" of 3 elements at zoom 1.25 gives "mapa • · 3 elementos · 125%".
std::string linea_titulo(const Modelo& m) {
  return fmt::format("{}{} · {} elementos · {:.0f}%", m.titulo, m.sucio ? " •" : "", m.replica.doc.len(),
                     m.ui.vista.zoom * 100.0F);
}
}  // namespace tolvane_app::vista
