#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::fsutil {
/// The whole content of a file.
[[nodiscard]] std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

/// Replaces `path` with `bytes` so that a reader sees the old or the new file whole: writes a sibling
/// with a unique name ("<name>.tmp.XXXXXX") created with `mode`, flushes it to disk, renames it over
/// the target and flushes the directory. On failure the temporary file is removed and the target keeps
/// its previous content. The directory must exist.
[[nodiscard]] std::expected<void, std::error_code> write_atomically(const std::filesystem::path& path,
                                                                    std::string_view bytes, mode_t mode);
}  // namespace platform::fsutil
