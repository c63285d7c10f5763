#pragma once

#include <filesystem>
#include <optional>

#include "nuro_config/capa.hpp"
#include "nuro_config/json_io.hpp"

namespace nuro_config {
/// The per-user configuration directory of "nuro".
std::optional<std::filesystem::path> config_dir();
/// "config.json" in the configuration directory.
std::optional<std::filesystem::path> user_config_path();
/// "credenciales.json" in the configuration directory.
std::optional<std::filesystem::path> credentials_path();
/// "context.json" in the configuration directory.
std::optional<std::filesystem::path> context_config_path();

/// Merges `overlay` into `base`: objects key by key, recursively; anything else replaces.
void merge_json(Json& base, Json overlay);

/// Merges the credentials layer: like `merge_json`, except that arrays are merged element by element,
/// so that secrets split off from array elements return to their elements. An empty object element
/// changes nothing; elements beyond the base array's end are dropped.
void merge_secrets(Json& base, Json overlay);

/// The defaults merged with the layer files below `hasta` (all of them when absent). The credentials
/// file is merged whenever the walk passes the user layer.
Json efectiva_hasta(std::optional<Capa> hasta);
}  // namespace nuro_config
