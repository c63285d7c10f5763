#include "tolvane_app/app.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "apartar.hpp"
#include "platform/diag/warning_writer.hpp"
#include "platform/fsutil/files.hpp"
#include "tolvane_app/update.hpp"
#include "tolvane_app/vista.hpp"

namespace tolvane_app {
namespace {
/// The longest command line the kernel passes to a program.
constexpr std::size_t kMaxLineaDeOrdenes = std::size_t{2} << 20;

/// The process's arguments as the kernel gave them, bytes unchanged; none when they cannot be read.
std::vector<std::string> argumentos_del_proceso() {
  const auto linea = platform::fsutil::read_file("/proc/self/cmdline", kMaxLineaDeOrdenes);
  std::vector<std::string> argumentos;
  if (!linea) return argumentos;
  std::string_view resto = *linea;
  while (!resto.empty()) {
    const std::size_t fin = resto.find('\0');
    argumentos.emplace_back(resto.substr(0, fin));
    if (fin == std::string_view::npos) break;
    resto.remove_prefix(fin + 1);
  }
  return argumentos;
}
}  // namespace

Modelo TolvaneApp::init(quorvel_ui::Handle<Msg>& handle) {
  Modelo m = modelo_de_argumentos(argumentos_del_proceso());
  listar_cajon(m, handle);
  return m;
}

Modelo TolvaneApp::update(Modelo modelo, Msg mensaje, quorvel_ui::Handle<Msg>& handle) {
  return actualizar(std::move(modelo), std::move(mensaje), handle);
}

TolvaneApp::View TolvaneApp::view(const Modelo& modelo) { return vista::raiz(modelo); }

std::optional<Msg> TolvaneApp::on_key(const Modelo&, const quorvel_entrada::KeyEvent& tecla) {
  return msg::Tecla{tecla};
}

int TolvaneApp::on_exit(Modelo modelo) {
  // The outcome of a save still on its way no longer reaches update: a save that wrote the board
  // as it is leaves nothing to keep apart.
  const auto ultimo = modelo.archivero->esperar();
  const Obra ahora{.tablero = modelo.tablero, .cambios = modelo.cambios};
  if (modelo.guardando == ahora && ultimo && ultimo->obra == ahora && ultimo->hecho) modelo.sucio = false;
  std::vector<tolvane_store::Cajon> cajones{modelo.cajon};
  for (auto& respaldo : tolvane_store::Cajon::respaldos()) {
    if (respaldo.dir != modelo.cajon.dir) cajones.push_back(std::move(respaldo));
  }
  const auto aparte = apartar(modelo, cajones);
  if (!aparte) {
    platform::diag::write_line(fmt::format("tolvane: no se pudo guardar aparte: {}", aparte.error()));
    return 1;
  }
  if (*aparte) platform::diag::write_line(fmt::format("tolvane: {}", guardada_aparte(**aparte)));
  return 0;
}
}  // namespace tolvane_app
