#include "tolvane_store/cajon.hpp"

#include <sys/stat.h>

#include <algorithm>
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

std::vector<Cajon> Cajon::respaldos() {
  std::vector<Cajon> cajones;
  if (const char* datos = std::getenv("XDG_DATA_HOME")) cajones.push_back(Cajon{std::filesystem::path(datos) / "tolvane"});
  if (const char* home = std::getenv("HOME")) cajones.push_back(Cajon{std::filesystem::path(home) / ".local/share/tolvane"});
  cajones.push_back(Cajon{"."});
  return cajones;
}

std::filesystem::path Cajon::ruta_para(std::string_view titulo) const {
  const std::string base = slug(titulo);
  auto candidata = dir / (base + ".tolvane");
  for (std::uint64_t n = 2; ocupada(candidata); ++n) candidata = dir / fmt::format("{}-{}.tolvane", base, n);
  return candidata;
}

std::vector<Ficha> Cajon::listar() const { return Catalogo{}.listar(*this); }

std::vector<Ficha> Catalogo::listar(const Cajon& cajon) {
  if (archivo_ && !leido_) {
    vistos_ = leer_guardado(*archivo_);
    leido_ = true;
  }
  std::vector<Ficha> fichas;
  Vistos vistos;
  std::error_code ec;
  std::filesystem::directory_iterator it(cajon.dir, ec);
  if (ec) {
    vistos_.clear();
    return fichas;
  }
  for (const std::filesystem::directory_iterator fin; it != fin; it.increment(ec)) {
    if (ec) break;
    const auto& entrada = *it;
    if (entrada.path().extension() != ".tolvane") continue;
    // Links are followed, as reading the file does.
    struct stat st {};
    if (::stat(entrada.path().c_str(), &st) != 0) continue;
    Visto visto{.tamano = static_cast<std::uintmax_t>(st.st_size),
                .modificado_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
    const auto antes = vistos_.find(entrada.path());
    if (antes != vistos_.end() && antes->second.tamano == visto.tamano &&
        antes->second.modificado_ns == visto.modificado_ns) {
      visto.ficha = antes->second.ficha;
    } else {
      // A file that cannot be read now is tried again next time.
      const auto bytes = leer_todo(entrada.path());
      if (!bytes) continue;
      if (const auto archivo = Archivo::desde_bytes(como_bytes(*bytes))) {
        visto.ficha = Ficha{.ruta = entrada.path(),
                            .titulo = archivo->titulo,
                            .elementos = archivo->doc.len(),
                            .modificado = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec)};
      }
    }
    if (visto.ficha) fichas.push_back(*visto.ficha);
    vistos.insert_or_assign(entrada.path(), std::move(visto));
  }
  const bool cambio = vistos != vistos_ || sin_guardar_;
  vistos_ = std::move(vistos);
  sin_guardar_ = false;
  if (archivo_ && cambio) escribir_guardado(*archivo_, vistos_);
  std::ranges::stable_sort(fichas, std::ranges::greater{}, &Ficha::modificado);
  return fichas;
}
}  // namespace tolvane_store
