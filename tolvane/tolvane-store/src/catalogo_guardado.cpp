/*
 * Carries what a Catalogo knows of board files from one run to the next. Writing serialises the
 * map, appends a digest and replaces the file; reading checks the digest, mark and version before
 * rebuilding the map, and a failed check gives an empty map, which costs only a rereading of the
 * boards. Both functions must keep the same field order, and a change of layout needs a new
 * kVersion.
 */
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform/blake3/blake3.hpp"
#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"
#include "platform/fsutil/files.hpp"
#include "tolvane_store/cajon.hpp"

// The kept catalogue: a mark and a version, then per board file its path, size, modification time
// and what the listing showed of it, and last the BLAKE3 digest of everything before it.
namespace tolvane_store {
namespace {
constexpr std::string_view kMarca = "tolvane catalogo\n";
constexpr std::uint16_t kVersion = 1;
// Far more than the listings of any drawer a person keeps.
constexpr std::size_t kMaxCatalogo = 16 << 20;
constexpr std::size_t kDigest = std::tuple_size_v<platform::blake3::Digest>;

std::span<const std::uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

std::string texto_de(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
}  // namespace

Catalogo::Vistos Catalogo::leer_guardado(const std::filesystem::path& archivo) {
  const auto contenido = platform::fsutil::read_file(archivo, kMaxCatalogo);
  // This minimum keeps the slices below in range: without the digest, at least the 17 bytes of the
  // mark remain.
  if (!contenido || contenido->size() < kMarca.size() + kDigest) return {};
  const auto todo = bytes_de(*contenido);
  const auto cuerpo = todo.first(todo.size() - kDigest);
  const auto digest = platform::blake3::hash(cuerpo);
  if (!std::ranges::equal(digest, todo.last(kDigest)) ||
      !std::ranges::equal(cuerpo.first(kMarca.size()), bytes_de(kMarca))) {
    return {};
  }
  platform::compact::Reader r(cuerpo.subspan(kMarca.size()));
  const auto version = r.u16();
  const auto cuantos = r.length();
  if (!version || *version != kVersion || !cuantos) return {};
  Vistos vistos;
  for (std::size_t i = 0; i < *cuantos; ++i) {
    const auto ruta = r.bytes();
    const auto tamano = r.u64();
    const auto modificado_ns = r.i64();
    const auto hay_ficha = r.option_tag();
    if (!ruta || !tamano || !modificado_ns || !hay_ficha) return {};
    // An entry without a ficha is kept too: it records a file that did not decode, so the listing
    // skips it until its size or time changes.
    Visto visto{.tamano = *tamano, .modificado_ns = *modificado_ns};
    const std::filesystem::path camino(texto_de(*ruta));
    if (*hay_ficha) {
      const auto titulo = r.bytes();
      const auto elementos = r.u64();
      const auto modificado = r.u64();
      if (!titulo || !elementos || !modificado) return {};
      visto.ficha = Ficha{
          .ruta = camino, .titulo = texto_de(*titulo), .elementos = *elementos, .modificado = *modificado};
    }
    vistos.insert_or_assign(camino, std::move(visto));
  }
  // Leftover bytes mean the count and the entries disagree, so the whole map is dropped.
  if (!r.at_end()) return {};
  return vistos;
}

void Catalogo::escribir_guardado(const std::filesystem::path& archivo, const Vistos& vistos) {
  platform::compact::Writer w;
  w.fixed(bytes_de(kMarca));
  w.u16(kVersion);
  w.length(vistos.size());
  for (const auto& [ruta, visto] : vistos) {
    w.bytes(bytes_de(ruta.native()));
    w.u64(visto.tamano);
    w.i64(visto.modificado_ns);
    // The ficha's own path is not written, since it equals the map key; reading fills it in from
    // there.
    w.option(visto.ficha, [](platform::compact::Writer& out, const Ficha& f) {
      out.bytes(bytes_de(f.titulo));
      out.u64(f.elementos);
      out.u64(f.modificado);
    });
  }
  auto bytes = w.take();
  // The digest is taken before it is appended, so it covers the mark, version and entries but not
  // itself.
  const auto digest = platform::blake3::hash(bytes);
  bytes.insert(bytes.end(), digest.begin(), digest.end());
  // Directories made for it are private, as cache directories are.
  std::filesystem::path dir;
  // Each prefix is made in turn: for a/b/file, first a, then a/b. Results are ignored because an
  // existing directory fails as well.
  for (const auto& parte : archivo.parent_path()) {
    dir /= parte;
    (void)::mkdir(dir.c_str(), 0700);
  }
  (void)platform::fsutil::write_atomically(archivo,
                                           {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, 0600);
}
}  // namespace tolvane_store
