#include "platform/fontblob/font_blob.hpp"

#include <sys/mman.h>

#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/fsutil/files.hpp"

namespace platform::fontblob {
namespace {
// Far above the largest font collections shipped; font files come from anywhere the user's font
// configuration points.
constexpr std::uint64_t kMaxFontBytes = std::uint64_t{256} << 20;

// Blobs are never freed: a deque keeps their records at stable addresses while it grows.
struct Registry {
  std::mutex mutex;
  std::deque<FontBlob> blobs;
  std::unordered_map<std::string, std::uint64_t> by_path;

  FontBlob add(std::span<const std::byte> bytes) {
    blobs.push_back(FontBlob{blobs.size() + 1, bytes});
    return blobs.back();
  }
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every thread that may still read blobs at exit
  return *r;
}

std::optional<std::span<const std::byte>> map_file(const std::string& path) {
  const auto file = platform::fsutil::open_regular(path, kMaxFontBytes);
  if (!file || file->size() == 0) return std::nullopt;
  const auto size = static_cast<std::size_t>(file->size());
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->fd(), 0);
  if (data == MAP_FAILED) return std::nullopt;
  return std::span<const std::byte>(static_cast<const std::byte*>(data), size);
}
}  // namespace

FontBlob register_static(std::span<const std::byte> bytes) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  return r.add(bytes);
}

std::optional<FontBlob> register_file(const std::string& path) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  if (const auto it = r.by_path.find(path); it != r.by_path.end()) return r.blobs[it->second - 1];
  const auto bytes = map_file(path);
  if (!bytes) return std::nullopt;
  const FontBlob blob = r.add(*bytes);
  r.by_path.emplace(path, blob.id);
  return blob;
}

std::optional<FontBlob> find(std::uint64_t id) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  if (id == 0 || id > r.blobs.size()) return std::nullopt;
  return r.blobs[id - 1];
}
}  // namespace platform::fontblob
