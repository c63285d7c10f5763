#pragma once

#include "quorvel_ui/handle.hpp"
#include "tolvane_app/mensajes.hpp"
#include "tolvane_app/modelo.hpp"
#include "tolvane_quorvel/gesto.hpp"

namespace tolvane_app {
/// Runs one message through the model. What a session and the drawer's work send back goes
/// through the handle.
Modelo actualizar(Modelo modelo, Msg mensaje, quorvel_ui::Handle<Msg>& handle);
/// Applies a canvas gesture to the replica.
Modelo aplicar_gesto(Modelo modelo, tolvane_quorvel::Gesto gesto);
/// After every local edit: marks the board changed and, in a session, publishes the whole replica.
Modelo tras_cambiar(Modelo modelo);
}  // namespace tolvane_app
