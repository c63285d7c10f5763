#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The temporaries of a target: the target with its extension replaced by "tolvane.tmp", then a
// dot and eight hex digits.
std::filesystem::path base_temporal(const std::filesystem::path& ruta) {
  std::filesystem::path base = ruta;
  base.replace_extension("tolvane.tmp");
  return base;
}

bool es_temporal_de(std::string_view nombre, std::string_view base) {
  if (nombre.size() != base.size() + 9 || !nombre.starts_with(base) || nombre[base.size()] != '.') return false;
  return std::ranges::all_of(nombre.substr(base.size() + 1), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// Whether the open file is still the one linked at `ruta`.
bool sigue_en(int fd, const std::filesystem::path& ruta) {
  struct stat abierto {};
  struct stat enlazado {};
  return ::fstat(fd, &abierto) == 0 && ::lstat(ruta.c_str(), &enlazado) == 0 && abierto.st_dev == enlazado.st_dev &&
         abierto.st_ino == enlazado.st_ino;
}

// A save holds its temporary locked while it runs; one left by a save that was killed is unlocked.
// Those of the target's own naming are removed.
void quitar_temporales_abandonados(const std::filesystem::path& ruta) {
  const auto dir = ruta.parent_path();
  const std::string base = base_temporal(ruta).filename().string();
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    if (!es_temporal_de(e->d_name, base)) continue;
    const auto tmp = dir / e->d_name;
    const int fd = ::open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && sigue_en(fd, tmp)) {
      ::unlink(tmp.c_str());
    }
    ::close(fd);
  }
  ::closedir(d);
}

// Creates a temporary sibling of `ruta` that no one else has, locked for as long as it is open.
std::expected<std::pair<int, std::filesystem::path>, ErrorStore> crear_temporal(
    const std::filesystem::path& ruta) {
  const std::filesystem::path base = base_temporal(ruta);
  std::random_device azar;
  int err = EEXIST;
  for (int intento = 0; intento < 16 && err == EEXIST; ++intento) {
    auto tmp = base;
    tmp += fmt::format(".{:08x}", azar());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (::flock(fd, LOCK_EX) != 0) {
      err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(io_error(err));
    }
    // Another save's clean-up may have taken it for abandoned between its creation and the lock.
    if (sigue_en(fd, tmp)) return std::pair{fd, std::move(tmp)};
    ::close(fd);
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
  if (const auto leido = Archivo::desde_bytes(bytes); !leido) return std::unexpected(leido.error());

  quitar_temporales_abandonados(ruta);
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
