#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::fontblob {
/// An immutable font file in memory, identified for the whole process by `id`.
struct FontBlob {
  std::uint64_t id = 0;
  std::span<const std::byte> bytes;
};

/// Registers bytes that live as long as the process (fonts linked into the binary); ids start at 1.
FontBlob register_static(std::span<const std::byte> bytes);

/// Memory-maps a font file once per path; later calls with the same path return the same blob.
/// Nothing when the file cannot be opened, is not a regular file, is empty or is larger than 256 MiB;
/// opening never blocks.
std::optional<FontBlob> register_file(const std::string& path);

/// The blob with `id`, from any thread; nothing for an id that was never handed out.
std::optional<FontBlob> find(std::uint64_t id);
}  // namespace platform::fontblob
