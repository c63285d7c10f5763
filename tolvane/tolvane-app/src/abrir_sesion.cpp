/*
 * Links the model and a new network thread through a fresh command channel: the model keeps the
 * sender, the thread gets the receiver, a handle and the identity.
 */
#include "tolvane_app/abrir_sesion.hpp"

#include <utility>

#include <fmt/format.h>

#include "platform/diag/warning_writer.hpp"
#include "suelto.hpp"
#include "tolvane_app/llavero.hpp"
#include "tolvane_app/red.hpp"

namespace tolvane_app {
Modelo abrir_sesion(Modelo modelo, quorvel_ui::Handle<Msg>& handle) {
  auto canal = platform::channel::make_channel<Mando>();
  auto ui = handle;
  auto llaves = llavero();
  modelo.identidad = llaves.identidad;
  arrancar_suelto(correr_red, std::move(canal.second), std::move(ui), std::move(llaves.identidad));
  // With a session already open, this destroys its sender, which closes that channel and lets the
  // earlier network thread end.
  modelo.sesion.reset();
  modelo.sesion.emplace(Sesion{.mandos = std::move(canal.first)});
  modelo.estado = "abriendo sesión…";
  if (llaves.aviso) {
    platform::diag::write_line(fmt::format("tolvane: {}", *llaves.aviso));
    modelo.estado = fmt::format("abriendo sesión… ({})", *llaves.aviso);
  }
  return modelo;
}
}  // namespace tolvane_app
