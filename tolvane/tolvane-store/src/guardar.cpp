#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "leer_todo.hpp"
#include "platform/fsutil/files.hpp"
#include "platform/unicode/utf8.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_store {
namespace {
ErrorStore io_error(int err) {
  return ErrorStore{ErrorStore::Io{std::error_code(err, std::system_category())}};
}

// Creates a temporary sibling of `ruta` that no one else has: the target with its extension
// replaced by "tolvane.tmp", then a random suffix.
std::expected<std::pair<int, std::filesystem::path>, ErrorStore> crear_temporal(
    const std::filesystem::path& ruta) {
  std::filesystem::path base = ruta;
  base.replace_extension("tolvane.tmp");
  std::random_device azar;
  int err = EEXIST;
  for (int intento = 0; intento < 16 && err == EEXIST; ++intento) {
    auto tmp = base;
    tmp += fmt::format(".{:08x}", azar());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, std::move(tmp)};
    err = errno;
  }
  return std::unexpected(io_error(err));
}

int escribir_todo(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

void sincronizar_directorio(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself already happened
  ::close(fd);
}

}  // namespace

std::expected<void, ErrorStore> guardar(const std::filesystem::path& ruta, std::string_view titulo,
                                        const tolvane_core::Tolvane& tolvane) {
  const auto dir = ruta.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ErrorStore{ErrorStore::Io{ec}});
  }

  std::vector<std::uint8_t> bytes(kMarca.begin(), kMarca.end());
  const auto registro =
      Archivo{.version = kVersion, .titulo = platform::unicode::repair_utf8(titulo), .doc = tolvane.doc}
          .a_bytes();
  bytes.insert(bytes.end(), registro.begin(), registro.end());
  // A file this build could not open again is not written.
  if (bytes.size() > kMaxArchivo) {
    return std::unexpected(
        ErrorStore{ErrorStore::Io{platform::fsutil::make_error_code(platform::fsutil::Errc::TooLarge)}});
  }

  auto temporal = crear_temporal(ruta);
  if (!temporal) return std::unexpected(temporal.error());
  const auto& [fd, tmp] = *temporal;
  int err = escribir_todo(fd, bytes);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), ruta.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return std::unexpected(io_error(err));
  }
  sincronizar_directorio(dir);
  return {};
}

std::expected<Abierta, ErrorStore> abrir(const std::filesystem::path& ruta, std::uint64_t autor) {
  const auto bytes = leer_todo(ruta);
  if (!bytes) return std::unexpected(bytes.error());
  auto archivo = Archivo::desde_bytes(como_bytes(*bytes));
  if (!archivo) return std::unexpected(archivo.error());
  return Abierta{.titulo = std::move(archivo->titulo),
                 .tolvane = tolvane_core::Tolvane::desde_doc(autor, std::move(archivo->doc))};
}
}  // namespace tolvane_store
