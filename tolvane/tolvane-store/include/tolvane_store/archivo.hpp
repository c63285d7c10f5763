#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane_core/documento.hpp"
#include "tolvane_core/tolvane.hpp"
#include "tolvane_store/error_store.hpp"

namespace tolvane_store {
/// The newest format version this build writes and reads.
inline constexpr std::uint16_t kVersion = 1;

/// The largest board file read or written; a larger one is an error, never an allocation.
inline constexpr std::size_t kMaxArchivo = std::size_t{256} << 20;

/// The 8 bytes every board file starts with: "TOLVANE" and 0x01.
inline constexpr std::array<std::uint8_t, 8> kMarca = {'T', 'O', 'L', 'V', 'A', 'N', 'E', 0x01};

/// The record a board file holds after its mark.
struct Archivo {
  std::uint16_t version = kVersion;
  std::string titulo{};
  tolvane_core::Documento doc{};  ///< deletion markers included

  /// Decodes a board file's content; bytes without the mark are read as a bare record, and bytes
  /// after the record are ignored. Ill-formed UTF-8 in the title and the texts becomes U+FFFD.
  [[nodiscard]] static std::expected<Archivo, ErrorStore> desde_bytes(std::span<const std::uint8_t> bytes);
  /// The encoded record, without the mark.
  std::vector<std::uint8_t> a_bytes() const;

  friend bool operator==(const Archivo&, const Archivo&) = default;
};

/// A board read from disk.
struct Abierta {
  std::string titulo{};
  tolvane_core::Tolvane tolvane{};
};

/// Writes the board file for the replica's document and `titulo` (ill-formed UTF-8 replaced by
/// U+FFFD) at `ruta`, creating missing directories. The content goes to a fresh temporary sibling, is flushed
/// to disk and then renamed over the target, so the target is either untouched or replaced whole.
[[nodiscard]] std::expected<void, ErrorStore> guardar(const std::filesystem::path& ruta,
                                                      std::string_view titulo,
                                                      const tolvane_core::Tolvane& tolvane);

/// Reads the board file at `ruta` into its title and a new replica for `autor`.
[[nodiscard]] std::expected<Abierta, ErrorStore> abrir(const std::filesystem::path& ruta,
                                                       std::uint64_t autor);
}  // namespace tolvane_store
