/*
 * Reads a whole file through platform::fsutil::read_file, with kMaxArchivo as the limit, and wraps
 * a read failure in ErrorStore::Io.
 */
#include "leer_todo.hpp"

#include <utility>

#include "platform/fsutil/files.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_store {
std::expected<std::string, ErrorStore> leer_todo(const std::filesystem::path& ruta) {
  auto contenido = platform::fsutil::read_file(ruta, kMaxArchivo);
  if (!contenido) return std::unexpected(ErrorStore{ErrorStore::Io{contenido.error()}});
  return std::move(*contenido);
}
}  // namespace tolvane_store
