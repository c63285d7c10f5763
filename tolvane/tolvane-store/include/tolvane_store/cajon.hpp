#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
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

  /// A path in the drawer derived from `titulo` at which nothing exists yet.
  std::filesystem::path ruta_para(std::string_view titulo) const;
  /// Saves the board under `ruta_para(titulo)` and returns that path.
  [[nodiscard]] std::expected<std::filesystem::path, ErrorStore> guardar_nueva(
      std::string_view titulo, const tolvane_core::Tolvane& tolvane) const;
  /// The drawer's readable boards, newest first; anything unreadable is left out.
  std::vector<Ficha> listar() const;
};

/// `texto` with á é í ñ ó ú folded to plain letters, other alphanumerics kept and every other
/// character turned into "-"; an ill-formed UTF-8 sequence counts as one such character.
std::string sanear(std::string_view texto);

/// The file-name stem for a title: trimmed, lower-cased, saneado, with dashes collapsed and trimmed;
/// "tolvane" when nothing is left.
std::string slug(std::string_view titulo);
}  // namespace tolvane_store
