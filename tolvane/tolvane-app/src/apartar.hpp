#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "tolvane_app/modelo.hpp"
#include "tolvane_store/cajon.hpp"
#include "tolvane_store/error_store.hpp"

namespace tolvane_app {
/// Keeps a changed board before it is replaced or the program ends: writes it as a new board into
/// the first of `cajones` that takes it, never over an existing file. A board without changes is
/// not written. The value is the file written, none when nothing needed writing; the failure is the
/// first drawer's.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, tolvane_store::ErrorStore> apartar(
    const Modelo& m, std::span<const tolvane_store::Cajon> cajones);

/// The sentence that says where a board was kept.
std::string guardada_aparte(const std::filesystem::path& ruta);
}  // namespace tolvane_app
