#pragma once

#include <filesystem>
#include <string>

#include "platform/unicode/utf8.hpp"

namespace tolvane_app {
/// A path as the user reads it: its bytes, with what is not UTF-8 replaced.
inline std::string mostrar_ruta(const std::filesystem::path& ruta) {
  return platform::unicode::repair_utf8(ruta.native());
}
}  // namespace tolvane_app
