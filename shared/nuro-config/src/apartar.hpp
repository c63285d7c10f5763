#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace nuro_config::detail {
/// Why a file's text does not load; none when it does.
using Rechazo = std::optional<std::string> (*)(std::string_view text);

/// Makes way for a new `path` without losing a file that failed to load: when the file there cannot
/// be read, or `rechazo` turns its text down, it is moved to a dated sibling
/// ("<name>.ilegible-YYYYMMDD-HHMMSS") and a warning says so on standard error. Fails, and nothing
/// may then be written, when something other than a regular file is in the way or the move fails.
[[nodiscard]] std::expected<void, std::error_code> apartar_si_ilegible(const std::filesystem::path& path,
                                                                       Rechazo rechazo);
}  // namespace nuro_config::detail
