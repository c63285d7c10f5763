#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/bytes.hpp"
#include "quorvel_ui/handle.hpp"
#include "quorvel_widget_text_input/text_input_state.hpp"
#include "tolvane_app/archivero.hpp"
#include "tolvane_app/disposicion.hpp"
#include "tolvane_app/manos.hpp"
#include "tolvane_app/mensajes.hpp"
#include "tolvane_app/tema.hpp"
#include "tolvane_core/elemento.hpp"
#include "tolvane_core/tolvane.hpp"
#include "tolvane_net/identidad.hpp"
#include "tolvane_net/sobre.hpp"
#include "tolvane_quorvel/tolvane_ui_state.hpp"
#include "tolvane_quorvel/vista.hpp"
#include "tolvane_store/cajon.hpp"

namespace tolvane_app {
/// The status line of a fresh start.
inline constexpr const char* kPista = "1-7 herramientas · Ctrl+Z deshacer · F encuadra";
/// The title of a board that has none yet.
inline constexpr const char* kSinTitulo = "sin título";
/// The canvas size boards are fitted into when opened or framed, whatever the real canvas.
inline constexpr float kAnchoEncuadre = 1100;
inline constexpr float kAltoEncuadre = 700;

/// The application's whole state; the runtime owns it and update replaces it.
struct Modelo {
  tolvane_quorvel::TolvaneUiState ui{};
  /// The entry box of a text element being typed.
  quorvel_widget_text_input::TextInputState entrada_texto{};
  /// The session panel's join-address field.
  quorvel_widget_text_input::TextInputState entrada_union{};
  std::optional<Sesion> sesion{};
  tolvane_core::Tolvane replica{};
  std::string titulo = kSinTitulo;
  tolvane_store::Cajon cajon{};
  /// The drawer's boards as the latest listing that came back found them.
  std::vector<tolvane_store::Ficha> fichas{};
  /// Lists the drawer and saves boards off the UI thread; copies of the model share it.
  std::shared_ptr<Archivero> archivero = std::make_shared<Archivero>();
  /// Each peer's last pointer, in order of first arrival; one entry per author key, bounded.
  std::vector<Mano> presencias{};
  std::string estado = kPista;
  /// The board file this board was opened from or last saved to.
  std::optional<std::filesystem::path> ruta{};
  Tema tema = tema_ivra();
  /// Last pointer position over the canvas, canvas pixels.
  tolvane_core::Punto puntero{};
  /// A drag is in progress over the canvas: its movements, not pointer moves, set `puntero`.
  bool arrastrando = false;
  /// The signing identity of the last session started.
  std::optional<tolvane_net::Identidad> identidad{};
  /// Board point of the text element being typed; the entry box is shown exactly while present.
  std::optional<tolvane_core::Punto> texto_pendiente{};
  /// The board changed since it was opened, saved or created.
  bool sucio = false;
  /// Counts the boards that replaced the first one; a save's outcome that comes back names the
  /// board it was of.
  std::uint64_t tablero = 0;
  /// Changes to this board, local or merged, counted; a save that comes back clears `sucio` only
  /// when it wrote the last one.
  std::uint64_t cambios = 0;
  /// The save on its way, if any: one at a time, so that saves land in the order they were asked for.
  std::optional<Obra> guardando{};
  /// A save was asked for while another was on its way: it starts, with the board as it is then, when
  /// that one comes back.
  bool guardar_otra = false;
  Lateral panel = Lateral::Ninguno;
  Enfoque foco = Enfoque::Lienzo;
};

/// Asks for a listing of the model's drawer, which comes back through `handle` as `msg::Listado`;
/// only the boards new or changed since the last listing are read.
void listar_cajon(const Modelo& m, const quorvel_ui::Handle<Msg>& handle);

/// The empty model: the user's drawer (else "."), not listed yet, and a new replica for the author
/// of TOLVANE_AUTHOR (else a random odd one).
Modelo modelo_inicial();
/// The empty model with the board file at `ruta` opened and fitted, or with the failure in the status
/// line. A file that fails to open is never written; one that does not exist is a new board titled
/// after its name, which saving writes there.
Modelo modelo_con_archivo(const std::filesystem::path& ruta);
/// The model of a start with these command-line arguments (the program name first): a first argument
/// that is empty or does not start with '-' is a board file to open.
Modelo modelo_de_argumentos(const std::vector<std::string>& argumentos);
/// The view that fits the replica into the canvas size boards are fitted into.
tolvane_quorvel::Vista encuadre(const tolvane_core::Tolvane& replica);
/// The name peers see: TOLVANE_NAME, else USER, else "alguien"; well-formed and cut to what a pointer
/// label shows (`tolvane_net::nombre_acotado`).
std::string nombre_local();
/// A demonstration board: a parabola with its tangent, an arrow, two texts, a frame and a stroke.
Modelo modelo_demo();

namespace detail {
/// The author id TOLVANE_AUTHOR gives: an optional '+' and decimal digits within 64 bits.
std::optional<std::uint64_t> autor_de_texto(std::string_view texto);
}  // namespace detail
}  // namespace tolvane_app
