#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "leer_todo.hpp"
#include "platform/fsutil/files.hpp"
#include "platform/unicode/utf8.hpp"
#include "tolvane_store/archivo.hpp"
#include "tolvane_store/cajon.hpp"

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

// The bytes of the board file, refused when this build could not open them again.
std::expected<std::vector<std::uint8_t>, ErrorStore> contenido(std::string_view titulo,
                                                               const tolvane_core::Tolvane& tolvane) {
  std::vector<std::uint8_t> bytes(kMarca.begin(), kMarca.end());
  const auto registro =
      Archivo{.version = kVersion, .titulo = platform::unicode::repair_utf8(titulo), .doc = tolvane.doc}
          .a_bytes();
  bytes.insert(bytes.end(), registro.begin(), registro.end());
  if (bytes.size() > kMaxArchivo) {
    return std::unexpected(
        ErrorStore{ErrorStore::Io{platform::fsutil::make_error_code(platform::fsutil::Errc::TooLarge)}});
  }
  if (const auto leido = Archivo::desde_bytes(bytes); !leido) return std::unexpected(leido.error());
  return bytes;
}

// Moves the written temporary to its target and gives the path it took: over `ruta`, or, with
// `otra_libre`, never over anything: a name taken since it was chosen makes it ask for another.
using OtraLibre = std::function<std::filesystem::path()>;
std::expected<std::filesystem::path, int> colocar(const std::filesystem::path& tmp, std::filesystem::path ruta,
                                                  const OtraLibre& otra_libre) {
  if (!otra_libre) {
    if (::rename(tmp.c_str(), ruta.c_str()) != 0) return std::unexpected(errno);
    return ruta;
  }
  for (int intento = 0; intento < 64; ++intento) {
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, ruta.c_str(), RENAME_NOREPLACE) == 0) return ruta;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system that cannot refuse to replace: the name was free when it was chosen.
      if (::rename(tmp.c_str(), ruta.c_str()) != 0) return std::unexpected(errno);
      return ruta;
    }
    if (errno != EEXIST) return std::unexpected(errno);
    ruta = otra_libre();
  }
  return std::unexpected(EEXIST);
}

// A board file as it was written: where, and the size and modification time it was left with.
struct Escrito {
  std::filesystem::path ruta{};
  std::uintmax_t tamano = 0;
  std::int64_t modificado_ns = 0;
  std::int64_t modificado_s = 0;
};

// Writes the board file through a fresh temporary sibling of `ruta`, flushed to disk before it is
// renamed into place; the temporary stays locked until then, so no other save takes it for
// abandoned.
std::expected<Escrito, ErrorStore> escribir(const std::filesystem::path& ruta, std::string_view titulo,
                                            const tolvane_core::Tolvane& tolvane, const OtraLibre& otra_libre) {
  const auto dir = ruta.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ErrorStore{ErrorStore::Io{ec}});
  }
  const auto bytes = contenido(titulo, tolvane);
  if (!bytes) return std::unexpected(bytes.error());

  quitar_temporales_abandonados(ruta);
  auto temporal = crear_temporal(ruta);
  if (!temporal) return std::unexpected(temporal.error());
  const auto& [fd, tmp] = *temporal;
  int err = escribir_todo(fd, *bytes);
  // Renaming keeps the file's size and time: these are the ones the target gets.
  struct stat st {};
  if (err == 0 && ::fstat(fd, &st) != 0) err = errno;
  std::expected<std::filesystem::path, int> colocada = std::unexpected(err);
  if (err == 0) colocada = colocar(tmp, ruta, otra_libre);
  if (!colocada) err = colocada.error();
  if (::close(fd) != 0 && err == 0) err = errno;
  if (!colocada) ::unlink(tmp.c_str());
  if (err != 0) return std::unexpected(io_error(err));
  sincronizar_directorio(dir);
  return Escrito{.ruta = std::move(*colocada),
                 .tamano = static_cast<std::uintmax_t>(st.st_size),
                 .modificado_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                 .modificado_s = st.st_mtim.tv_sec};
}

// The listing's entry for a board file just written, as reading it back would give it.
Ficha ficha_de(const Escrito& escrito, std::string_view titulo, const tolvane_core::Tolvane& tolvane) {
  return Ficha{.ruta = escrito.ruta,
               .titulo = platform::unicode::repair_utf8(titulo),
               .elementos = tolvane.doc.len(),
               .modificado = escrito.modificado_s < 0 ? 0 : static_cast<std::uint64_t>(escrito.modificado_s)};
}
}  // namespace

std::expected<void, ErrorStore> guardar(const std::filesystem::path& ruta, std::string_view titulo,
                                        const tolvane_core::Tolvane& tolvane) {
  const auto hecho = escribir(ruta, titulo, tolvane, nullptr);
  if (!hecho) return std::unexpected(hecho.error());
  return {};
}

std::expected<std::filesystem::path, ErrorStore> Cajon::guardar_nueva(std::string_view titulo,
                                                                      const tolvane_core::Tolvane& tolvane) const {
  auto hecho = escribir(ruta_para(titulo), titulo, tolvane, [&] { return ruta_para(titulo); });
  if (!hecho) return std::unexpected(hecho.error());
  return std::move(hecho->ruta);
}

void Catalogo::tomar_como_leido(const std::filesystem::path& ruta, std::uintmax_t tamano, std::int64_t modificado_ns,
                                Ficha ficha) {
  vistos_.insert_or_assign(ruta, Visto{.tamano = tamano, .modificado_ns = modificado_ns, .ficha = std::move(ficha)});
  sin_guardar_ = true;
}

std::expected<void, ErrorStore> Catalogo::guardar(const std::filesystem::path& ruta, std::string_view titulo,
                                                  const tolvane_core::Tolvane& tolvane) {
  const auto hecho = escribir(ruta, titulo, tolvane, nullptr);
  if (!hecho) return std::unexpected(hecho.error());
  tomar_como_leido(hecho->ruta, hecho->tamano, hecho->modificado_ns, ficha_de(*hecho, titulo, tolvane));
  return {};
}

std::expected<std::filesystem::path, ErrorStore> Catalogo::guardar_nueva(const Cajon& cajon, std::string_view titulo,
                                                                         const tolvane_core::Tolvane& tolvane) {
  auto hecho = escribir(cajon.ruta_para(titulo), titulo, tolvane, [&] { return cajon.ruta_para(titulo); });
  if (!hecho) return std::unexpected(hecho.error());
  tomar_como_leido(hecho->ruta, hecho->tamano, hecho->modificado_ns, ficha_de(*hecho, titulo, tolvane));
  return std::move(hecho->ruta);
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
