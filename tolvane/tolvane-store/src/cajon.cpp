#include "tolvane_store/cajon.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "leer_todo.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_store {
namespace {
// Whether anything, even a dangling link or an entry that cannot be read, is at `ruta`. A name
// that cannot be looked up at all cannot be created either, so it is reported free and the save
// fails on it.
bool ocupada(const std::filesystem::path& ruta) {
  struct stat st {};
  return ::lstat(ruta.c_str(), &st) == 0;
}

std::uint64_t segundos_desde_epoca(const std::filesystem::directory_entry& entrada) {
  std::error_code ec;
  const auto t = entrada.last_write_time(ec);
  if (ec) return 0;
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t).time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

}  // namespace

std::expected<Cajon, ErrorStore> Cajon::del_usuario() {
  // Values are operating-system strings: no UTF-8 requirement.
  if (const char* dir = std::getenv("TOLVANE_DIR")) return Cajon{.dir = dir};
  if (const char* datos = std::getenv("XDG_DATA_HOME"))
    return Cajon{.dir = std::filesystem::path(datos) / "tolvane"};
  if (const char* home = std::getenv("HOME"))
    return Cajon{.dir = std::filesystem::path(home) / ".local/share/tolvane"};
  return std::unexpected(ErrorStore{ErrorStore::SinCajon{}});
}

std::filesystem::path Cajon::ruta_para(std::string_view titulo) const {
  const std::string base = slug(titulo);
  auto candidata = dir / (base + ".tolvane");
  for (std::uint64_t n = 2; ocupada(candidata); ++n) candidata = dir / fmt::format("{}-{}.tolvane", base, n);
  return candidata;
}

std::expected<std::filesystem::path, ErrorStore> Cajon::guardar_nueva(
    std::string_view titulo, const tolvane_core::Tolvane& tolvane) const {
  auto ruta = ruta_para(titulo);
  const auto hecho = guardar(ruta, titulo, tolvane);
  if (!hecho) return std::unexpected(hecho.error());
  return ruta;
}

std::vector<Ficha> Cajon::listar() const {
  std::vector<Ficha> fichas;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return fichas;
  for (const std::filesystem::directory_iterator fin; it != fin; it.increment(ec)) {
    if (ec) break;
    const auto& entrada = *it;
    if (entrada.path().extension() != ".tolvane") continue;
    const auto bytes = leer_todo(entrada.path());
    if (!bytes) continue;
    const auto archivo = Archivo::desde_bytes(como_bytes(*bytes));
    if (!archivo) continue;
    fichas.push_back(Ficha{.ruta = entrada.path(),
                           .titulo = archivo->titulo,
                           .elementos = archivo->doc.len(),
                           .modificado = segundos_desde_epoca(entrada)});
  }
  std::ranges::stable_sort(fichas, std::ranges::greater{}, &Ficha::modificado);
  return fichas;
}
}  // namespace tolvane_store
