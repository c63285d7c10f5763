#include "nuro_config/layers.hpp"

#include <cerrno>
#include <utility>

#include "layer_file.hpp"
#include "nuro_config/nuro_config.hpp"
#include "platform/diag/fatal.hpp"
#include "platform/dirs/dirs.hpp"
#include "platform/fsutil/files.hpp"
#include "platform/json/value.hpp"
#include "platform/log/log.hpp"

namespace nuro_config {
namespace fs = std::filesystem;

std::optional<fs::path> config_dir() { return platform::dirs::config_dir("nuro"); }

namespace {
std::optional<fs::path> in_config_dir(const char* name) {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / name;
}
}  // namespace

std::optional<fs::path> user_config_path() { return in_config_dir("config.json"); }
std::optional<fs::path> credentials_path() { return in_config_dir("credenciales.json"); }
std::optional<fs::path> context_config_path() { return in_config_dir("context.json"); }

std::optional<fs::path> NuroConfig::path() { return user_config_path(); }

std::optional<fs::path> NuroConfig::path_for(Capa capa) {
  switch (capa) {
    case Capa::Sistema:
      return std::nullopt;
    case Capa::Usuario:
      return user_config_path();
    case Capa::Contexto:
      return context_config_path();
  }
  return std::nullopt;
}

void merge_json(Json& base, Json overlay) {
  if (!base.is_object() || !overlay.is_object()) {
    base = std::move(overlay);
    return;
  }
  for (auto& [key, value] : overlay.items()) {
    const auto it = base.find(key);
    if (it == base.end()) {
      base.emplace(key, std::move(value));
    } else {
      merge_json(*it, std::move(value));
    }
  }
}

void merge_secrets(Json& base, Json overlay) {
  if (base.is_object() && overlay.is_object()) {
    for (auto& [key, value] : overlay.items()) {
      const auto it = base.find(key);
      if (it == base.end()) {
        base.emplace(key, std::move(value));
      } else {
        merge_secrets(*it, std::move(value));
      }
    }
    return;
  }
  if (base.is_array() && overlay.is_array()) {
    const std::size_t n = std::min(base.size(), overlay.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (overlay[i].is_object() && overlay[i].empty()) continue;
      merge_secrets(base[i], std::move(overlay[i]));
    }
    return;
  }
  base = std::move(overlay);
}

namespace detail {
std::optional<std::string> read_layer_bytes(const fs::path& path) {
  auto bytes = platform::fsutil::read_file(path, kMaxFileBytes);
  if (bytes) return std::move(*bytes);
  if (bytes.error() == std::errc::no_such_file_or_directory) return std::nullopt;
  platform::log::warn(kLogTarget, "nuro-config: read failed",
                      {{"path", path.string()}, {"error", bytes.error().message()}});
  return std::nullopt;
}

std::optional<Json> read_layer_tree(const fs::path& path) {
  auto bytes = read_layer_bytes(path);
  if (!bytes) return std::nullopt;
  auto tree = platform::json::parse_value(*bytes);
  if (!tree) {
    platform::log::warn(kLogTarget, "nuro-config: parse failed",
                        {{"path", path.string()}, {"error", platform::json::to_string(tree.error())}});
    return std::nullopt;
  }
  return std::move(*tree);
}
}  // namespace detail

Json efectiva_hasta(std::optional<Capa> hasta) {
  Json acc = to_json(NuroConfig::defaults());
  if (!acc.is_object()) platform::diag::fatal("NuroConfig::default siempre serializa");
  if (hasta == Capa::Sistema || hasta == Capa::Usuario) return acc;
  const auto dir = config_dir();
  if (!dir) return acc;
  if (auto user = detail::read_layer_tree(*dir / "config.json")) merge_json(acc, std::move(*user));
  if (auto secrets = detail::read_layer_tree(*dir / "credenciales.json"))
    merge_secrets(acc, std::move(*secrets));
  if (hasta == Capa::Contexto) return acc;
  if (auto context = detail::read_layer_tree(*dir / "context.json")) merge_json(acc, std::move(*context));
  return acc;
}
}  // namespace nuro_config
