#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "tolvane_store/error_store.hpp"

namespace tolvane_store {
/// The whole content of the board file at `ruta`: a regular file of at most kMaxArchivo bytes,
/// opened without blocking.
[[nodiscard]] std::expected<std::string, ErrorStore> leer_todo(const std::filesystem::path& ruta);

/// The content as the decoder takes it.
inline std::span<const std::uint8_t> como_bytes(std::string_view contenido) {
  return {reinterpret_cast<const std::uint8_t*>(contenido.data()), contenido.size()};
}
}  // namespace tolvane_store
