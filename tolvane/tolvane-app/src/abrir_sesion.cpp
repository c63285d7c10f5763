#include "tolvane_app/abrir_sesion.hpp"

#include <utility>

namespace tolvane_app {
// The session record alone: commands go nowhere until a network thread takes the receiving end.
Modelo abrir_sesion(Modelo modelo, quorvel_ui::Handle<Msg>&) {
  auto [mandos, recibidos] = platform::channel::make_channel<Mando>();
  modelo.sesion.reset();
  modelo.sesion.emplace(Sesion{.mandos = std::move(mandos)});
  modelo.estado = "abriendo sesión…";
  return modelo;
}
}  // namespace tolvane_app
