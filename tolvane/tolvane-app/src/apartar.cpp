/*
 * Tries the drawers in order and stops at the first that writes the board, so an error from an
 * earlier drawer is dropped once a later one succeeds.
 */
#include "apartar.hpp"

#include <fmt/format.h>

#include "mostrar.hpp"

namespace tolvane_app {
std::expected<std::optional<std::filesystem::path>, tolvane_store::ErrorStore> apartar(
    const Modelo& m, std::span<const tolvane_store::Cajon> cajones) {
  if (!m.sucio) return std::nullopt;
  std::optional<tolvane_store::ErrorStore> primero;
  for (const auto& cajon : cajones) {
    auto guardada = cajon.guardar_nueva(m.titulo, m.replica);
    if (guardada) return std::optional(std::move(*guardada));
    if (!primero) primero = std::move(guardada.error());
  }
  // With an empty list of drawers there is no first error, so SinCajon is reported.
  return std::unexpected(primero.value_or(tolvane_store::ErrorStore{tolvane_store::ErrorStore::SinCajon{}}));
}

std::string guardada_aparte(const std::filesystem::path& ruta) {
  return fmt::format("guardada aparte en «{}»", mostrar_ruta(ruta));
}
}  // namespace tolvane_app
