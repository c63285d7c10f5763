#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane_core/tolvane.hpp"
#include "tolvane_store/error_store.hpp"

namespace tolvane_store {
/// One board of a drawer listing.
struct Ficha {
  std::filesystem::path ruta{};
  std::string titulo{};
  std::size_t elementos = 0;     ///< live elements, deletion markers not counted
  std::uint64_t modificado = 0;  ///< seconds since the epoch; 0 when unknown or earlier
  friend bool operator==(const Ficha&, const Ficha&) = default;
};

/// The directory boards are kept in, as "<slug>.tolvane" files; it need not exist before the first
/// save.
struct Cajon {
  std::filesystem::path dir{};

  /// The user's drawer: TOLVANE_DIR as given, else XDG_DATA_HOME/tolvane, else
  /// HOME/.local/share/tolvane; a variable counts as set even when empty. Creates nothing.
  [[nodiscard]] static std::expected<Cajon, ErrorStore> del_usuario();
  /// Where a board goes when its drawer refuses it: the drawers of XDG_DATA_HOME and of HOME that
  /// are set, then the current directory.
  static std::vector<Cajon> respaldos();

  /// A path in the drawer derived from `titulo` at which nothing exists yet.
  std::filesystem::path ruta_para(std::string_view titulo) const;
  /// Saves the board under `ruta_para(titulo)` and returns that path.
  [[nodiscard]] std::expected<std::filesystem::path, ErrorStore> guardar_nueva(
      std::string_view titulo, const tolvane_core::Tolvane& tolvane) const;
  /// The drawer's readable boards, newest first; anything unreadable is left out.
  std::vector<Ficha> listar() const;
};

/// What a listing showed of each board file, kept while the file keeps its size and modification
/// time, so that listing a drawer again reads only the files that changed. One thread at a time.
class Catalogo {
 public:
  Catalogo() = default;
  /// Kept in the file `archivo` too, so that the first listing of a later run reads only the boards
  /// changed since. That file is taken whole or not at all: anything but a regular file of bounded
  /// size whose content checks out is passed over, and a listing that changes what it holds
  /// replaces it atomically (its directory made when missing); failing to write it fails nothing.
  explicit Catalogo(std::filesystem::path archivo) : archivo_(std::move(archivo)) {}

  /// `cajon.listar()`, reading only the board files that are new or changed since the last listing.
  std::vector<Ficha> listar(const Cajon& cajon);
  /// `tolvane_store::guardar`; what it wrote is taken as read, so the next listing does not read the
  /// file again while it keeps the size and time the save gave it.
  [[nodiscard]] std::expected<void, ErrorStore> guardar(const std::filesystem::path& ruta, std::string_view titulo,
                                                        const tolvane_core::Tolvane& tolvane);
  /// `cajon.guardar_nueva`, with what it wrote taken as read.
  [[nodiscard]] std::expected<std::filesystem::path, ErrorStore> guardar_nueva(const Cajon& cajon,
                                                                             std::string_view titulo,
                                                                             const tolvane_core::Tolvane& tolvane);

 private:
  struct Visto {
    std::uintmax_t tamano = 0;
    std::int64_t modificado_ns = 0;
    std::optional<Ficha> ficha{};  ///< none for a file that is not a readable board
    friend bool operator==(const Visto&, const Visto&) = default;
  };
  using Vistos = std::map<std::filesystem::path, Visto>;
  /// A board file just saved, as reading it would list it.
  void tomar_como_leido(const std::filesystem::path& ruta, std::uintmax_t tamano, std::int64_t modificado_ns,
                        Ficha ficha);
  /// What `archivo` holds; nothing when it cannot be taken.
  static Vistos leer_guardado(const std::filesystem::path& archivo);
  static void escribir_guardado(const std::filesystem::path& archivo, const Vistos& vistos);

  std::optional<std::filesystem::path> archivo_{};
  bool leido_ = false;
  bool sin_guardar_ = false;  ///< a save changed what is held since the kept file was written
  Vistos vistos_{};
};

/// `texto` with á é í ñ ó ú folded to plain letters, other alphanumerics kept and every other
/// character turned into "-"; an ill-formed UTF-8 sequence counts as one such character.
std::string sanear(std::string_view texto);

/// The file-name stem for a title: trimmed, lower-cased, saneado, with dashes collapsed and trimmed;
/// "tolvane" when nothing is left.
std::string slug(std::string_view titulo);
}  // namespace tolvane_store
