#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace platform::fsutil {
/// Refusals of our own, beside the operating system's errors.
enum class Errc {
  NotRegularFile = 1,  ///< a directory, named pipe, device or socket where a file was expected
  TooLarge,            ///< a file larger than the caller's limit
  NotOwnFile,          ///< a file that belongs to another user
};

/// The category of `Errc`; its messages say what was refused.
const std::error_category& category();
std::error_code make_error_code(Errc e);

/// A regular file open for reading; closed when destroyed.
class RegularFile {
 public:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  /// The size when it was opened, in bytes.
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

/// Opens a file from outside for reading without ever blocking: anything but a regular file (after
/// following links) is `Errc::NotRegularFile`, one larger than `max_bytes` is `Errc::TooLarge`.
[[nodiscard]] std::expected<RegularFile, std::error_code> open_regular(const std::filesystem::path& path,
                                                                       std::uint64_t max_bytes);

/// The whole content of a regular file of at most `max_bytes` bytes, opened as `open_regular` does;
/// a file that grows past the limit while it is read is `Errc::TooLarge` too.
[[nodiscard]] std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                                    std::size_t max_bytes);

/// Where `path` leads once every symbolic link on its last component is followed; `path` itself
/// when it is not a link. The result need not exist (a dangling link leads to its target).
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> follow_links(
    const std::filesystem::path& path);

/// Replaces `path` with `bytes` so that a reader sees the old or the new file whole: writes a sibling
/// with a unique name ("<name>.tmp.XXXXXX") created with `mode`, flushes it to disk, renames it over
/// the target and flushes the directory. A symbolic link at `path` is written through: its target is
/// replaced, in the target's directory, and the link stays. On failure the temporary file is removed
/// and the target keeps its previous content. The directory must exist.
[[nodiscard]] std::expected<void, std::error_code> write_atomically(const std::filesystem::path& path,
                                                                    std::string_view bytes, mode_t mode);

/// Appends `bytes` to the file at `path`, created with mode 0600 when missing, for logs kept in a
/// shared directory: a symbolic link at `path` is refused (ELOOP), so is anything but a regular file
/// (`Errc::NotRegularFile`, found without blocking on a named pipe) and a file of another user
/// (`Errc::NotOwnFile`).
[[nodiscard]] std::expected<void, std::error_code> append_to_own_file(const std::filesystem::path& path,
                                                                      std::string_view bytes);

/// Renames the file at `path` (links followed) to a sibling that does not exist yet,
/// "<name>.<label>-YYYYMMDD-HHMMSS" in local time (with "-2", "-3", … when that is taken), and
/// returns the new path. Nothing is ever replaced.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> move_aside(
    const std::filesystem::path& path, std::string_view label);
}  // namespace platform::fsutil

template <>
struct std::is_error_code_enum<platform::fsutil::Errc> : std::true_type {};
