#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "tolvane_store/error_store.hpp"

namespace tolvane_store {
/// The whole content of the file at `ruta`.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ErrorStore> leer_todo(
    const std::filesystem::path& ruta);
}  // namespace tolvane_store
