#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "nuro_config/json_io.hpp"

namespace nuro_config::detail {
inline constexpr std::string_view kLogTarget = "nuro_config";
/// The largest settings or clock file read; a larger one is a read failure, never an allocation.
inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

/// The bytes of a layer file; none, silently, when it does not exist, and none with a
/// "nuro-config: read failed" warning on any other failure.
std::optional<std::string> read_layer_bytes(const std::filesystem::path& path);

/// A layer file parsed into a tree; a parse failure is warned as "nuro-config: parse failed".
std::optional<Json> read_layer_tree(const std::filesystem::path& path);
}  // namespace nuro_config::detail
