#include <utility>

#include "layer_file.hpp"
#include "nuro_config/layers.hpp"
#include "nuro_config/nuro_config.hpp"
#include "platform/fsutil/files.hpp"
#include "platform/log/log.hpp"

namespace nuro_config {
namespace fs = std::filesystem;

namespace {
// A tree with many wrong values is mended one value at a time; past this many it is given up.
constexpr int kMaxMends = 64;

template <class J>
J* find_path(J& root, const std::vector<PathSegment>& path) {
  J* at = &root;
  for (const auto& segment : path) {
    if (const auto* key = std::get_if<std::string>(&segment)) {
      if (!at->is_object()) return nullptr;
      const auto it = at->find(*key);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else {
      const std::size_t index = std::get<std::size_t>(segment);
      if (!at->is_array() || index >= at->size()) return nullptr;
      at = &(*at)[index];
    }
  }
  return at;
}

// Takes the value at fault out of the tree: an object member goes back to its built-in default (or
// away, where the defaults have none), an array element is removed. False when nothing can be taken.
bool mend(Json& tree, const Json& defaults, const std::vector<PathSegment>& path) {
  if (path.empty()) return false;
  const std::vector<PathSegment> parent_path(path.begin(), path.end() - 1);
  Json* parent = find_path(tree, parent_path);
  if (parent == nullptr) return false;
  const PathSegment& last = path.back();
  if (const auto* key = std::get_if<std::string>(&last)) {
    if (!parent->is_object() || !parent->contains(*key)) return false;
    if (const Json* fallback = find_path(defaults, path)) {
      (*parent)[*key] = *fallback;
    } else {
      parent->erase(*key);
    }
    return true;
  }
  const std::size_t index = std::get<std::size_t>(last);
  if (!parent->is_array() || index >= parent->size()) return false;
  parent->erase(index);
  return true;
}
}  // namespace

NuroConfig NuroConfig::load() {
  Json tree = efectiva_hasta(std::nullopt);
  const Json defaults = to_json(NuroConfig::defaults());
  for (int attempt = 0; attempt < kMaxMends; ++attempt) {
    auto config = from_value<NuroConfig>(tree);
    if (config) return std::move(*config);
    const DecodeError& error = config.error();
    platform::log::warn(detail::kLogTarget, "nuro-config: decode failed",
                        {{"key", path_text(error.path)}, {"error", to_string(error)}});
    if (!mend(tree, defaults, error.path)) break;
  }
  return NuroConfig::defaults();
}

std::optional<NuroConfig> NuroConfig::load_layer(Capa capa) {
  const auto path = path_for(capa);
  if (!path) return std::nullopt;
  auto bytes = detail::read_layer_bytes(*path);
  if (!bytes) return std::nullopt;
  auto config = from_text<NuroConfig>(*bytes);
  if (!config) {
    platform::log::warn(detail::kLogTarget, "nuro-config: parse failed",
                        {{"path", path->string()}, {"error", to_string(config.error())}});
    return std::nullopt;
  }
  return std::move(*config);
}

NuroConfig NuroConfig::de_casa(const fs::path& home) {
  auto bytes = platform::fsutil::read_file(home / ".config" / "nuro" / "config.json", detail::kMaxFileBytes);
  if (!bytes) return defaults();
  auto config = from_text<NuroConfig>(*bytes);
  if (!config) return defaults();
  return std::move(*config);
}
}  // namespace nuro_config
