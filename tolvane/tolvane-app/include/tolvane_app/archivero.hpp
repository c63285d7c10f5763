#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "quorvel_ui/handle.hpp"
#include "tolvane_app/mensajes.hpp"
#include "tolvane_core/tolvane.hpp"
#include "tolvane_store/cajon.hpp"

namespace tolvane_app {
namespace tarea {
/// List the drawer; the listing comes back as `msg::Listado`.
struct Listar {
  tolvane_store::Cajon cajon{};
};
/// Save the board to `ruta`, or as a new board of `cajon` when absent; the outcome comes back as
/// `msg::Guardada` and, after a success, a listing of `cajon` as `msg::Listado`.
struct Guardar {
  Obra obra{};
  std::optional<std::filesystem::path> ruta{};
  tolvane_store::Cajon cajon{};
  std::string titulo{};
  std::shared_ptr<const tolvane_core::Tolvane> tolvane{};  ///< a copy of the board, shared with no model
};
}  // namespace tarea

/// Work on the drawer's files.
using Tarea = std::variant<tarea::Listar, tarea::Guardar>;

/// Reads and writes the drawer off the UI thread: on a thread of its own, started with the first
/// piece of work, one piece at a time in the order given, so that saves never overlap and every
/// listing reads only the boards changed since the one before. Dropping it lets the thread finish
/// what was given and end.
class Archivero {
 public:
  /// With `catalogo`, the drawer's listing is kept in that file too, so that the first listing of
  /// a later run reads only the boards changed since.
  explicit Archivero(std::optional<std::filesystem::path> catalogo = std::nullopt);
  ~Archivero();
  Archivero(const Archivero&) = delete;
  Archivero& operator=(const Archivero&) = delete;

  /// Queues the work; its results go to `handle`.
  void encargar(Tarea tarea, quorvel_ui::Handle<Msg> handle);
  /// Waits until all the work given so far is done and its results sent; the outcome of the last
  /// save done, if any.
  std::optional<msg::Guardada> esperar();

 private:
  struct Estado;
  static void trabajar(std::shared_ptr<Estado> estado);
  std::shared_ptr<Estado> estado_;
};
}  // namespace tolvane_app
