#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::dirs {
/// `$HOME` when set and not empty, else the account's home from the password database.
std::optional<std::filesystem::path> home_dir();

/// `$XDG_CONFIG_HOME` (only when absolute) or `~/.config`, joined with `app`.
std::optional<std::filesystem::path> config_dir(std::string_view app);
/// `$XDG_STATE_HOME` (only when absolute) or `~/.local/state`, joined with `app`.
std::optional<std::filesystem::path> state_dir(std::string_view app);
/// `$XDG_DATA_HOME` (only when absolute) or `~/.local/share`, joined with `app`.
std::optional<std::filesystem::path> data_local_dir(std::string_view app);
/// `$XDG_CACHE_HOME` (only when absolute) or `~/.cache`, joined with `app`.
std::optional<std::filesystem::path> cache_dir(std::string_view app);
}  // namespace platform::dirs
