#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "format/bytes.hpp"
#include "platform/channel/channel.hpp"
#include "platform/p2p/peer_id.hpp"
#include "quorvel_compositor/view_types.hpp"
#include "quorvel_entrada/teclado.hpp"
#include "quorvel_widget_text_input/evento.hpp"
#include "tolvane_app/disposicion.hpp"
#include "tolvane_core/documento.hpp"
#include "tolvane_core/elemento.hpp"
#include "tolvane_core/tolvane.hpp"
#include "tolvane_net/sobre.hpp"
#include "tolvane_quorvel/herramienta.hpp"
#include "tolvane_store/cajon.hpp"
#include "tolvane_store/error_store.hpp"

namespace tolvane_app {
/// Which board a save was of, by the number a board gets when it replaces another, and how many
/// changes that board had had when the save was asked for.
struct Obra {
  std::uint64_t tablero = 0;
  std::uint64_t cambios = 0;
  friend bool operator==(const Obra&, const Obra&) = default;
};

namespace msg {
/// Choose a tool.
struct Usar {
  tolvane_quorvel::Herramienta herramienta = tolvane_quorvel::Herramienta::Lapiz;
};
/// Choose an ink; absent is the theme's.
struct Tinta {
  std::optional<tolvane_core::Color> tinta{};
};
struct Grosor {
  float grosor = 0;
};
/// A canvas drag event: movement since the previous one and the press point, canvas pixels.
struct Drag {
  quorvel_compositor::DragPhase fase{};
  float dx = 0;
  float dy = 0;
  float px = 0;
  float py = 0;
};
/// A click at a canvas point.
struct Click {
  float x = 0;
  float y = 0;
};
/// A wheel step's vertical amount.
struct Rueda {
  float dy = 0;
};
/// The pointer over the canvas, canvas pixels.
struct Puntero {
  float x = 0;
  float y = 0;
};
struct Deshacer {};
struct Rehacer {};
struct Borrar {};
struct Encuadrar {};
struct ConfirmarTexto {};
struct CancelarTexto {};
/// Toggle a side panel.
struct Panel {
  Lateral panel = Lateral::Ninguno;
};
struct Nueva {};
struct Guardar {};
struct Abrir {
  std::filesystem::path ruta{};
};
struct AbrirSesion {};
/// The network side is listening at this shareable address.
struct SesionAbierta {
  std::string direccion{};
};
struct Unirse {};
/// A board map received from a peer.
struct Remoto {
  tolvane_core::Documento doc{};
};
/// A peer's pointer, by its author key.
struct Presencia {
  format::Bytes32 autor{};
  tolvane_net::Presencia presencia{};
  platform::p2p::PeerId par{};  ///< the peer it came from
};
/// How many peers that joined this side wait to be joined back.
struct Esperando {
  std::size_t pares = 0;
};
/// A status line text.
struct Estado {
  std::string texto{};
};
/// Keyboard focus.
struct Foco {
  Enfoque foco = Enfoque::Lienzo;
};
struct Tecla {
  quorvel_entrada::KeyEvent tecla{};
};
/// The pointer in a text field (the text entry or the join field), which takes the keyboard focus.
struct Campo {
  Enfoque foco = Enfoque::Lienzo;
  quorvel_widget_text_input::TextInputEvent evento{};
};
/// How many of the peers joined from this side the latest sends did not reach.
struct SinRespuesta {
  std::size_t pares = 0;
};
/// A listing of the drawer at `dir`, made off the UI thread.
struct Listado {
  std::filesystem::path dir{};
  std::vector<tolvane_store::Ficha> fichas{};
};
/// How a save made off the UI thread ended: the file it wrote, or why it wrote none.
struct Guardada {
  Obra obra{};
  std::expected<std::filesystem::path, tolvane_store::ErrorStore> hecho{};
};
}  // namespace msg

/// Everything update handles: view callbacks, keys, and what the network thread and the drawer's
/// work post. A copy duplicates every part.
using Msg = std::variant<msg::Usar, msg::Tinta, msg::Grosor, msg::Drag, msg::Click, msg::Rueda, msg::Puntero,
                         msg::Deshacer, msg::Rehacer, msg::Borrar, msg::Encuadrar, msg::ConfirmarTexto,
                         msg::CancelarTexto, msg::Panel, msg::Nueva, msg::Guardar, msg::Abrir, msg::AbrirSesion,
                         msg::SesionAbierta, msg::Unirse, msg::Remoto, msg::Presencia, msg::Estado, msg::Foco,
                         msg::Tecla, msg::Esperando, msg::Campo, msg::SinRespuesta, msg::Listado, msg::Guardada>;

namespace mando {
/// Join the peer at this address.
struct Conectar {
  std::string direccion{};
};
/// The whole replica after a local change, for the joined peers.
struct Publicar {
  std::unique_ptr<tolvane_core::Tolvane> replica{};
};
/// The local pointer, for the joined peers.
struct Presencia {
  tolvane_net::Presencia presencia{};
};
}  // namespace mando

/// A command from the UI thread to the network thread.
using Mando = std::variant<mando::Conectar, mando::Publicar, mando::Presencia>;

/// An open session as the model keeps it. Dropping the last sender ends the network thread.
struct Sesion {
  platform::channel::Sender<Mando> mandos;
  std::string direccion = "abriendo…";  ///< own shareable address once the network reports it
  std::size_t pares = 0;                ///< peers joined from this side
  std::size_t esperando = 0;            ///< peers that joined this side, not joined back
  std::size_t sin_respuesta = 0;        ///< of the peers joined, the ones the latest sends did not reach
};

/// `Sesion { direccion: "…", pares: N }`; the sender is not shown.
std::string debug_string(const Sesion& sesion);
}  // namespace tolvane_app
