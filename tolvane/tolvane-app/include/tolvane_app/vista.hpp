#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvel_compositor/view.hpp"
#include "quorvel_widget_button/button.hpp"
#include "quorvel_widget_text_input/palette.hpp"
#include "tolvane_app/mensajes.hpp"
#include "tolvane_app/modelo.hpp"
#include "tolvane_app/tema.hpp"
#include "tolvane_quorvel/lienzo.hpp"
#include "tolvane_quorvel/pintura.hpp"

// The window: a toolbar, the canvas with an optional side panel, and a status bar, rebuilt from the
// model on every redraw.
namespace tolvane_app::vista {
using V = quorvel_compositor::View<Msg>;

/// One ink of the toolbar.
struct TintaFila {
  const char* nombre;
  std::optional<tolvane_core::Color> tinta;
};
/// The toolbar's inks, the theme's first.
inline const std::array<TintaFila, 7> kTintas{{
    {"tema", std::nullopt},
    {"rojo", tolvane_core::Color{214, 73, 73, 255}},
    {"ámbar", tolvane_core::Color{214, 166, 66, 255}},
    {"verde", tolvane_core::Color{106, 168, 106, 255}},
    {"azul", tolvane_core::Color{88, 140, 214, 255}},
    {"violeta", tolvane_core::Color{150, 110, 200, 255}},
    {"gris", tolvane_core::Color{140, 140, 140, 255}},
}};
/// The toolbar's widths.
inline constexpr std::array<float, 4> kGrosores{1.5F, 2.5F, 5.0F, 10.0F};

/// The selection key of the session's address text.
inline constexpr std::uint64_t kClaveDireccion = 1;

/// The whole window.
V raiz(const Modelo& m);

/// A text view across its parent's width.
V texto(std::string texto, float tamano, Color color);
/// A panel heading.
V titulo(std::string texto, const Tema& tema);
/// A styled button of width `ancho`, 34 high.
V boton(std::string etiqueta, const quorvel_widget_button::ButtonStyle& colores, Msg mensaje, float ancho);
/// The canvas callbacks: drags, clicks, wheel steps and pointer moves as messages.
tolvane_quorvel::Cables<Msg> lienzo();
/// The ink swatches; the one of `actual` selected.
std::vector<V> tintas(std::span<const TintaFila> filas, const std::optional<tolvane_core::Color>& actual,
                      const Tema& tema);
/// The width buttons; the one within 0.01 of `actual` selected.
std::vector<V> grosores(std::span<const float> anchos, float actual, const Tema& tema);
/// The drawer entries; the one of the open board highlighted.
std::vector<V> panel_cajon(std::span<const tolvane_store::Ficha> fichas, const Modelo& m);
/// The peers' pointer markers, placed by the local view.
std::vector<V> manos(std::span<const Mano> presencias, const tolvane_quorvel::Vista& vista);

/// The window's colours for the canvas, the text fields and the buttons.
tolvane_quorvel::Paleta paleta_lienzo(const Tema& tema);
quorvel_widget_text_input::TextInputPalette paleta_campo(const Tema& tema);
quorvel_widget_button::ButtonStyle estilo_boton(const Tema& tema);

/// The status bar's title line: title, changed mark, live elements and zoom.
std::string linea_titulo(const Modelo& m);
}  // namespace tolvane_app::vista
