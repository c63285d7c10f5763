/*
 * Builds the model the program starts with: empty, from a board file, or as a demonstration. The
 * last two start from `modelo_inicial`, which sets the drawer, the worker that lists it and the
 * author; the file variant needs that author to open the board. Small readers of environment
 * variables supply the author number and the local name.
 */
#include "tolvane_app/modelo.hpp"

#include <charconv>
#include <cstring>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "mostrar.hpp"
#include "platform/dirs/dirs.hpp"
#include "platform/env/env.hpp"
#include "platform/p2p/keys.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_app {
namespace {
std::uint64_t autor_al_azar() {
  std::array<std::uint8_t, 8> bytes{};
  platform::p2p::random_bytes(bytes);
  std::uint64_t autor = 0;
  std::memcpy(&autor, bytes.data(), sizeof autor);
  // Setting the lowest bit rules out zero: a draw of 6 becomes 7, and 7 stays 7.
  return autor | 1;
}

std::uint64_t autor_del_entorno() {
  const auto texto = platform::env::var("TOLVANE_AUTHOR");
  if (texto) {
    // Text that is not a whole number falls through to a random author; "0" is accepted as
    // written.
    if (const auto autor = detail::autor_de_texto(*texto)) return *autor;
  }
  return autor_al_azar();
}
}  // namespace

namespace detail {
std::optional<std::uint64_t> autor_de_texto(std::string_view texto) {
  if (texto.starts_with('+')) texto.remove_prefix(1);
  // from_chars takes no sign for unsigned numbers, so a second '+' or a '-' fails here.
  std::uint64_t valor = 0;
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // The whole text must be digits that fit in 64 bits: "+42" gives 42, while "42x" stops short of
  // the end and an overflow sets `error`.
  if (texto.empty() || error != std::errc{} || fin != texto.data() + texto.size()) return std::nullopt;
  return valor;
}
}  // namespace detail

void listar_cajon(const Modelo& m, const quorvel_ui::Handle<Msg>& handle) {
  // Only queues the work; the result comes back through `handle` as `msg::Listado`, which carries
  // the directory it was made for.
  m.archivero->encargar(tarea::Listar{m.cajon}, handle);
}

Modelo modelo_inicial() {
  Modelo m;
  auto cajon = tolvane_store::Cajon::del_usuario();
  // With no user drawer, the current directory stands in.
  m.cajon = cajon ? std::move(*cajon) : tolvane_store::Cajon{"."};
  // Kept across runs: starting reads only the boards saved or changed since the last listing.
  if (const auto cache = platform::dirs::cache_dir("tolvane")) {
    m.archivero = std::make_shared<Archivero>(*cache / "cajon.catalogo");
  }
  m.replica = tolvane_core::Tolvane::nueva(autor_del_entorno());
  return m;
}

Modelo modelo_con_archivo(const std::filesystem::path& ruta) {
  Modelo m = modelo_inicial();
  auto abierta = tolvane_store::abrir(ruta, m.replica.autor);
  const auto* io = abierta ? nullptr : std::get_if<tolvane_store::ErrorStore::Io>(&abierta.error().tipo);
  // Only a missing file whose path has a last component counts as new. Other failures keep the
  // initial model with `ruta` unset, so the unreadable path is not taken as the board's own.
  if (io && io->error == std::errc::no_such_file_or_directory && !ruta.filename().empty()) {
    // A board named that does not exist yet is a new one, saved where it was named.
    m.titulo = ruta.stem().empty() ? kSinTitulo : mostrar_ruta(ruta.stem());
    m.ruta = ruta;
    m.estado = fmt::format("{} es nueva: «guardar» la escribe ahí", mostrar_ruta(ruta));
    return m;
  }
  if (!abierta) {
    m.estado = fmt::format("no se pudo abrir {}: {}", mostrar_ruta(ruta), abierta.error());
    return m;
  }
  m.titulo = std::move(abierta->titulo);
  m.replica = std::move(abierta->tolvane);
  m.ui.vista = encuadre(m.replica);
  m.ruta = ruta;
  return m;
}

Modelo modelo_de_argumentos(const std::vector<std::string>& argumentos) {
  // The first argument is a path unless it starts with a dash; an empty one is still tried as a
  // path.
  if (argumentos.size() > 1 && (argumentos[1].empty() || argumentos[1].front() != '-')) {
    return modelo_con_archivo(std::filesystem::path(argumentos[1]));
  }
  return modelo_inicial();
}

tolvane_quorvel::Vista encuadre(const tolvane_core::Tolvane& replica) {
  return tolvane_quorvel::encuadre(replica, kAnchoEncuadre, kAltoEncuadre);
}

std::string nombre_local() {
  if (auto nombre = platform::env::var("TOLVANE_NAME")) return tolvane_net::nombre_acotado(*nombre);
  if (auto usuario = platform::env::var("USER")) return tolvane_net::nombre_acotado(*usuario);
  return "alguien";
}

Modelo modelo_demo() {
  Modelo m = modelo_inicial();
  std::error_code error;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(error);
  // A drawer of its own under the temporary directory keeps the demonstration apart from the
  // user's boards.
  m.cajon = tolvane_store::Cajon{(error ? std::filesystem::path("/tmp") : tmp) / "tolvane-demo"};
  m.fichas.clear();
  m.titulo = "la parábola y su tangente";
  m.replica.agregar_guion(
      "texto 60,40 \"la parábola y su tangente\"\n"
      "funcion x^2 -3.5 3.5 @ 320,360 55\n"
      "funcion 2*x-1 -1 3 @ 320,360 55\n"
      "flecha 700,180 420,280\n"
      "texto 710,168 \"tangente en x=1\"\n"
      "rect 680,150 210,50");
  m.replica.agregar(tolvane_core::Trazo{
      .puntos = {{700, 480}, {730, 440}, {770, 500}, {810, 430}, {850, 490}},
      .color = tolvane_core::Color{214, 166, 66, 255},
      .grosor = 3.0F,
  });
  m.estado = kPista;
  return m;
}
}  // namespace tolvane_app
