/*
 * Applies messages to the model and returns the changed model. `actualizar` picks the handler by
 * message type; edits to the board, local or merged from a peer, end in `tras_cambiar`, which
 * marks the board unsaved, counts the change and publishes it to an open session. Replacing the
 * board goes another way: the old one is set aside first, then the counter that ties saves to
 * boards moves on. Saves and listings are handed to a worker and come back as messages of their
 * own.
 */
#include "tolvane_app/update.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "apartar.hpp"
#include "mostrar.hpp"
#include "platform/overload.hpp"
#include "platform/unicode/properties.hpp"
#include "portapapeles.hpp"
#include "quorvel_ui/portapapeles.hpp"
#include "teclas.hpp"
#include "tolvane_app/abrir_sesion.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_app {
namespace {
using tolvane_quorvel::Herramienta;

/// The colour peers see for the theme's ink.
constexpr tolvane_core::Color kTintaPresencia{200, 200, 200, 255};

void mandar(const Modelo& m, Mando mando) {
  // The network thread may have ended; its commands are then lost, by design.
  if (m.sesion) static_cast<void>(m.sesion->mandos.send(std::move(mando)));
}

mando::Publicar publicacion(const Modelo& m) {
  // Copies the whole replica, so the network side reads its own while this one goes on changing.
  return mando::Publicar{std::make_unique<tolvane_core::Tolvane>(m.replica)};
}

void cerrar_texto(Modelo& m) {
  m.texto_pendiente.reset();
  m.entrada_texto.clear();
  m.foco = Enfoque::Lienzo;
}

Modelo confirmar_texto(Modelo m) {
  // `texto` is a view into `escrito`, which must outlive it.
  const std::string escrito = m.entrada_texto.text();
  const std::string_view texto = platform::unicode::trim(escrito);
  // Decided before `cerrar_texto` clears the pending point. Blank text adds nothing and does not
  // count as a change, but the field still closes.
  const bool agregar = m.texto_pendiente && !texto.empty();
  if (agregar) {
    m.replica.agregar(tolvane_core::Texto{
        .pos = *m.texto_pendiente, .texto = std::string(texto), .tamano = 18.0F, .color = m.ui.tinta});
  }
  cerrar_texto(m);
  return agregar ? tras_cambiar(std::move(m)) : m;
}

// The board that replaces another keeps counting where it did: peers may still hold the old board's
// elements, and a reused identifier or an older timestamp would lose to them.
tolvane_core::Tolvane continuando(const tolvane_core::Tolvane& anterior, tolvane_core::Tolvane siguiente) {
  siguiente.continuar(anterior);
  return siguiente;
}

/// Keeps a changed board in its drawer before it is replaced: the status line to show after the
/// replacement, or none when the board could not be kept and must stay, with the reason shown.
std::optional<std::string> apartar_antes_de_reemplazar(Modelo& m, std::string estado,
                                                       const quorvel_ui::Handle<Msg>& handle) {
  // Three outcomes: an error stops the replacement, an empty success leaves the status as given,
  // and a value means a board was kept, so the drawer is listed again and the status says so.
  const auto aparte = apartar(m, std::span(&m.cajon, 1));
  if (!aparte) {
    m.estado = fmt::format("no se pudo guardar aparte: {}", aparte.error());
    return std::nullopt;
  }
  if (!*aparte) return estado;
  listar_cajon(m, handle);
  return fmt::format("{} · {}", estado, guardada_aparte(**aparte));
}

// Another board takes this one's place: what comes back of saves of the one before leaves it alone.
void reemplazada(Modelo& m) {
  // A save under way holds the old number in its `Obra`, so `guardada` sees that it belongs to
  // another board. Dropping `guardar_otra` keeps a save asked for the old board from being made of
  // the new one.
  ++m.tablero;
  m.sucio = false;
  m.guardar_otra = false;
}

Modelo nueva(Modelo m, const quorvel_ui::Handle<Msg>& handle) {
  auto estado = apartar_antes_de_reemplazar(m, "tolvane nueva", handle);
  if (!estado) return m;
  reemplazada(m);
  // The old replica is read before the assignment replaces it.
  m.replica = continuando(m.replica, tolvane_core::Tolvane::nueva(m.replica.autor));
  m.ui.seleccion.reset();
  m.ui.vista = tolvane_quorvel::Vista{};
  m.titulo = kSinTitulo;
  m.ruta.reset();
  m.estado = std::move(*estado);
  return m;
}

// The board is written off the UI thread from a copy, and stays editable meanwhile; the outcome
// comes back as `msg::Guardada`.
Modelo guardar(Modelo m, const quorvel_ui::Handle<Msg>& handle) {
  // One save runs at a time. Requests made meanwhile collapse into one flag, so three of them lead
  // to a single further save, with the content of that later moment.
  if (m.guardando) {
    m.guardar_otra = true;
    return m;
  }
  // Records which board and which change count the copy holds; the same values travel with the
  // task and return in `msg::Guardada`.
  m.guardando = Obra{.tablero = m.tablero, .cambios = m.cambios};
  m.archivero->encargar(tarea::Guardar{.obra = *m.guardando,
                                       .ruta = m.ruta,
                                       .cajon = m.cajon,
                                       .titulo = m.titulo,
                                       .tolvane = std::make_shared<const tolvane_core::Tolvane>(
                                           tolvane_core::Tolvane{.doc = m.replica.doc})},
                        handle);
  return m;
}

Modelo guardada(Modelo m, msg::Guardada g, const quorvel_ui::Handle<Msg>& handle) {
  m.guardando.reset();
  if (!g.hecho) {
    m.estado = fmt::format("no se pudo guardar: {}", g.hecho.error());
  } else {
    m.estado = fmt::format("guardada en {}", mostrar_ruta(*g.hecho));
    // A save of a board since replaced must not give its path to the current one.
    if (g.obra.tablero == m.tablero) {
      m.ruta = std::move(*g.hecho);
      // If the save began at change 5 and an edit made it 6, the file lacks that edit and the
      // board stays unsaved.
      if (g.obra.cambios == m.cambios) m.sucio = false;
    }
  }
  // The flag is cleared as it is read, or each finished save would start another. A waiting
  // request is honoured after a failed save too.
  return std::exchange(m.guardar_otra, false) ? guardar(std::move(m), handle) : m;
}

Modelo abrir(Modelo m, std::filesystem::path ruta, const quorvel_ui::Handle<Msg>& handle) {
  // Reading first means a file that cannot be opened costs nothing: the current board is neither
  // set aside nor replaced.
  auto abierta = tolvane_store::abrir(ruta, m.replica.autor);
  if (!abierta) {
    m.estado = fmt::format("no se pudo abrir: {}", abierta.error());
    return m;
  }
  // The title is read here, before it is moved into the model below.
  auto estado = apartar_antes_de_reemplazar(m, fmt::format("abierta «{}»", abierta->titulo), handle);
  if (!estado) return m;
  reemplazada(m);
  m.estado = std::move(*estado);
  m.titulo = std::move(abierta->titulo);
  m.replica = continuando(m.replica, std::move(abierta->tolvane));
  m.ui.seleccion.reset();
  m.ui.vista = encuadre(m.replica);
  m.ruta = std::move(ruta);
  m.panel = Lateral::Ninguno;
  return m;
}

Modelo unirse(Modelo m, quorvel_ui::Handle<Msg>& handle) {
  const std::string escrito = m.entrada_union.text();
  const std::string direccion(platform::unicode::trim(escrito));
  if (direccion.empty()) {
    m.estado = "pegá la dirección del otro lado";
    return m;
  }
  if (!m.sesion) m = abrir_sesion(std::move(m), handle);
  if (m.sesion) {
    // The join goes before the board because the network loop hands a board only to the peers
    // already in its list.
    mandar(m, mando::Conectar{direccion});
    mandar(m, publicacion(m));
    ++m.sesion->pares;
  }
  m.entrada_union.clear();
  m.estado = fmt::format("compartiendo con {}", direccion);
  return m;
}

Modelo puntero(Modelo m, float x, float y) {
  m.puntero = {x, y};
  podar_manos(m.presencias, std::chrono::steady_clock::now());
  if (m.sesion) {
    // Peers have views of their own, so the position is sent in board coordinates.
    const tolvane_core::Punto p = m.ui.vista.a_tablero(x, y);
    const tolvane_core::Color c = m.ui.tinta.value_or(kTintaPresencia);
    mandar(m, mando::Presencia{tolvane_net::Presencia{.nombre = nombre_local(),
                                                      .x = p.x,
                                                      .y = p.y,
                                                      .color = {c.r, c.g, c.b, c.a},
                                                      .dibujando = m.ui.actual.has_value()}});
  }
  return m;
}

// A drag reports only its movements, starting from the press point: the pointer follows them, so
// peers see it move and see the drawing flag while a stroke is drawn, and see the flag drop at
// the release.
Modelo seguir_arrastre(Modelo m, const msg::Drag& d) {
  if (d.fase != quorvel_compositor::DragPhase::Move) {
    m.arrastrando = false;
    return puntero(std::move(m), m.puntero.x, m.puntero.y);
  }
  // A press at 100,50 followed by moves of 5 and 3 to the right gives 105,50 and then 108,50: only
  // the first move starts from the press point.
  const tolvane_core::Punto desde = m.arrastrando ? m.puntero : tolvane_core::Punto{d.px, d.py};
  m.arrastrando = true;
  return puntero(std::move(m), desde.x + d.dx, desde.y + d.dy);
}

Modelo presencia(Modelo m, msg::Presencia p) {
  // Stamped on arrival with the local clock, the one `podar_manos` is given to measure age.
  recibir_mano(m.presencias, Mano{.autor = p.autor,
                                  .presencia = std::move(p.presencia),
                                  .par = std::move(p.par),
                                  .visto = std::chrono::steady_clock::now()});
  return m;
}

// The pointer in a text field: a press or a drag there gives it the keyboard and places its caret
// or selection.
Modelo en_campo(Modelo m, const msg::Campo& c) {
  namespace ev = quorvel_widget_text_input::evento;
  if (std::holds_alternative<ev::PointerDown>(c.evento) || std::holds_alternative<ev::PointerDrag>(c.evento)) {
    m.foco = c.foco;
  }
  PortapapelesCampo portapapeles(quorvel_ui::portapapeles());
  (c.foco == Enfoque::Texto ? m.entrada_texto : m.entrada_union).handle(c.evento, portapapeles);
  return m;
}

Modelo con_gesto(Modelo m, std::optional<tolvane_quorvel::Gesto> gesto) {
  return gesto ? aplicar_gesto(std::move(m), std::move(*gesto)) : m;
}
}  // namespace

// Call it after the replica has changed, since what is published is a copy of the replica as it
// stands. `cambios` lets `guardada` tell whether the saved copy is still current.
Modelo tras_cambiar(Modelo modelo) {
  modelo.sucio = true;
  ++modelo.cambios;
  if (modelo.sesion) mandar(modelo, publicacion(modelo));
  return modelo;
}

Modelo aplicar_gesto(Modelo m, tolvane_quorvel::Gesto gesto) {
  namespace g = tolvane_quorvel::gesto;
  return std::visit(
      platform::Overload{
          [&](g::Nuevo& n) {
            m.replica.agregar(std::move(n.elemento));
            return tras_cambiar(std::move(m));
          },
          [&](g::Mover& v) {
            m.replica.mover(v.id, v.dx, v.dy);
            return tras_cambiar(std::move(m));
          },
          [&](g::EmpezarTexto& t) {
            // Only the place is noted; the board changes when `confirmar_texto` runs.
            m.texto_pendiente = t.punto;
            m.foco = Enfoque::Texto;
            m.entrada_texto.clear();
            return std::move(m);
          },
          [&](g::Seleccionar&) { return std::move(m); },
          [&](g::Vista&) { return std::move(m); },
      },
      gesto);
}

// The handlers capture `m` by reference, so they return `std::move(m)`; a plain `return m` would
// copy the model.
Modelo actualizar(Modelo m, Msg mensaje, quorvel_ui::Handle<Msg>& handle) {
  return std::visit(
      platform::Overload{
          [&](msg::Usar& u) {
            auto& ui = m.ui;
            ui.herramienta = u.herramienta;
            // A gesture half done with the former tool is abandoned, and a selection survives only
            // a switch to the selection tool.
            ui.inicio.reset();
            ui.actual.reset();
            ui.moviendo.reset();
            ui.puntos.clear();
            if (u.herramienta != Herramienta::Seleccion) ui.seleccion.reset();
            return std::move(m);
          },
          [&](msg::Tinta& t) {
            m.ui.tinta = t.tinta;
            return std::move(m);
          },
          [&](msg::Grosor& w) {
            m.ui.grosor = w.grosor;
            return std::move(m);
          },
          [&](msg::Drag& d) {
            // The gesture must be worked out while `m` is still whole. It is applied before the
            // pointer is followed, so the presence sent carries the drawing state after this
            // event.
            auto gesto = m.ui.aplicar_drag(d.fase, d.dx, d.dy, d.px, d.py, m.replica);
            return seguir_arrastre(con_gesto(std::move(m), std::move(gesto)), d);
          },
          [&](msg::Click& c) {
            auto gesto = m.ui.aplicar_click(c.x, c.y, m.replica);
            return con_gesto(std::move(m), std::move(gesto));
          },
          [&](msg::Rueda& r) {
            m.ui.aplicar_scroll(r.dy, m.puntero.x, m.puntero.y);
            return std::move(m);
          },
          [&](msg::Puntero& p) { return puntero(std::move(m), p.x, p.y); },
          [&](msg::Deshacer&) { return m.replica.deshacer() ? tras_cambiar(std::move(m)) : std::move(m); },
          [&](msg::Rehacer&) { return m.replica.rehacer() ? tras_cambiar(std::move(m)) : std::move(m); },
          [&](msg::Borrar&) {
            // The selection is taken and cleared in one step, so the deleted element does not stay
            // selected; with none there is no change to publish.
            const auto seleccion = std::exchange(m.ui.seleccion, std::nullopt);
            if (!seleccion) return std::move(m);
            m.replica.borrar(*seleccion);
            return tras_cambiar(std::move(m));
          },
          [&](msg::Encuadrar&) {
            m.ui.vista = encuadre(m.replica);
            return std::move(m);
          },
          [&](msg::ConfirmarTexto&) { return confirmar_texto(std::move(m)); },
          [&](msg::CancelarTexto&) {
            cerrar_texto(m);
            return std::move(m);
          },
          [&](msg::Panel& p) {
            // Asking for the open panel closes it; the drawer is listed only when it is being
            // opened.
            m.panel = m.panel == p.panel ? Lateral::Ninguno : p.panel;
            if (m.panel == Lateral::Cajon) listar_cajon(m, handle);
            return std::move(m);
          },
          [&](msg::Nueva&) { return nueva(std::move(m), handle); },
          [&](msg::Guardar&) { return guardar(std::move(m), handle); },
          [&](msg::Guardada& g) { return guardada(std::move(m), std::move(g), handle); },
          [&](msg::Listado& l) {
            // A listing of a drawer the model no longer shows is dropped.
            if (l.dir == m.cajon.dir) m.fichas = std::move(l.fichas);
            return std::move(m);
          },
          [&](msg::Abrir& a) { return abrir(std::move(m), std::move(a.ruta), handle); },
          [&](msg::AbrirSesion&) {
            // A session already open is kept, so repeating the request only shows the panel.
            if (!m.sesion) m = abrir_sesion(std::move(m), handle);
            m.panel = Lateral::Sesion;
            return std::move(m);
          },
          [&](msg::SesionAbierta& s) {
            if (m.sesion) m.sesion->direccion = std::move(s.direccion);
            m.estado = "sesión abierta: pasá la dirección";
            return std::move(m);
          },
          [&](msg::Unirse&) { return unirse(std::move(m), handle); },
          [&](msg::Remoto& r) {
            // A change from one peer goes on to the others like a local one; a map that brings
            // nothing new goes nowhere, so changes do not circle.
            if (m.replica.fusionar(r.doc) == 0) return std::move(m);
            return tras_cambiar(std::move(m));
          },
          [&](msg::Presencia& p) { return presencia(std::move(m), std::move(p)); },
          [&](msg::Esperando& e) {
            if (m.sesion) m.sesion->esperando = e.pares;
            return std::move(m);
          },
          [&](msg::Estado& e) {
            m.estado = std::move(e.texto);
            return std::move(m);
          },
          [&](msg::Foco& f) {
            m.foco = f.foco;
            return std::move(m);
          },
          [&](msg::SinRespuesta& s) {
            if (m.sesion) m.sesion->sin_respuesta = s.pares;
            return std::move(m);
          },
          [&](msg::Tecla& t) {
            PortapapelesCampo portapapeles(quorvel_ui::portapapeles());
            // `tecla` may edit the text fields in `m` directly, so a key without a message can
            // still return a changed model.
            auto sintetizado = tecla(m, t.tecla, portapapeles);
            if (!sintetizado) return std::move(m);
            // The nested call goes one level deep, as `tecla` yields no `msg::Tecla`.
            return actualizar(std::move(m), std::move(*sintetizado), handle);
          },
          [&](msg::Campo& c) { return en_campo(std::move(m), c); },
      },
      mensaje);
}
}  // namespace tolvane_app
