#pragma once

#include "quorvel_ui/handle.hpp"
#include "tolvane_app/mensajes.hpp"
#include "tolvane_app/modelo.hpp"

namespace tolvane_app {
/// Opens a session: the command channel, the signing identity and the network thread; the model
/// keeps the session as "abriendo…" with status "abriendo sesión…" until the network reports back
/// through `handle`. Replaces an open session.
Modelo abrir_sesion(Modelo modelo, quorvel_ui::Handle<Msg>& handle);
}  // namespace tolvane_app
