#pragma once

#include <optional>

#include "quorvel_entrada/teclado.hpp"
#include "quorvel_ui/app.hpp"
#include "quorvel_ui/handle.hpp"
#include "tolvane_app/mensajes.hpp"
#include "tolvane_app/modelo.hpp"

namespace tolvane_app {
/// The whiteboard as an application of the UI runtime.
struct TolvaneApp : quorvel_ui::AppDefaults<Modelo, Msg> {
  /// The model of the process's command line: a board file named first is opened; the drawer's
  /// listing comes later, through the handle.
  Modelo init(quorvel_ui::Handle<Msg>& handle);
  Modelo update(Modelo modelo, Msg mensaje, quorvel_ui::Handle<Msg>& handle);
  View view(const Modelo& modelo);
  /// Every key goes through update.
  std::optional<Msg> on_key(const Modelo& modelo, const quorvel_entrada::KeyEvent& tecla);
  /// Once a save on its way has ended: a changed board is kept as a new board of its drawer, else
  /// of the first fallback drawer that takes it, and standard error says where; 1 when none took
  /// it, with the reason.
  int on_exit(Modelo modelo);
};
}  // namespace tolvane_app
