#include "nuro_config/save.hpp"

#include <sys/stat.h>

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "apartar.hpp"
#include "layer_file.hpp"
#include "nuro_config/layers.hpp"
#include "nuro_config/nuro_config.hpp"
#include "platform/fsutil/files.hpp"
#include "platform/json/writer.hpp"

namespace nuro_config {
namespace fs = std::filesystem;

namespace {
constexpr std::array<std::string_view, 5> kSecretKeys = {"token", "secret", "api_key", "password",
                                                         "passphrase"};
// Every file a save writes, the credentials above all, is for its owner's eyes only.
constexpr mode_t kFileMode = 0600;

bool is_secret(std::string_view key) {
  for (const auto name : kSecretKeys) {
    if (key == name) return true;
  }
  return false;
}

bool empty_object(const Json& v) { return v.is_object() && v.empty(); }

Json extract(Json& value) {
  if (value.is_array()) {
    Json parts = Json::array();
    bool any = false;
    for (Json& element : value) {
      Json part = extract(element);
      any = any || !empty_object(part);
      parts.push_back(std::move(part));
    }
    return any ? parts : Json::object();
  }
  Json secrets = Json::object();
  if (!value.is_object()) return secrets;
  std::vector<std::string> removed;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (is_secret(it.key())) {
      secrets[it.key()] = std::move(it.value());
      removed.push_back(it.key());
      continue;
    }
    Json inner = extract(it.value());
    if (!empty_object(inner)) secrets[it.key()] = std::move(inner);
    if (empty_object(it.value())) removed.push_back(it.key());
  }
  for (const auto& key : removed) value.erase(key);
  return secrets;
}

ConfigError io(std::error_code code) { return io_error(code); }

std::optional<std::string> json_rejected(std::string_view text) {
  auto tree = platform::json::parse_value(text);
  if (tree) return std::nullopt;
  return platform::json::to_string(tree.error());
}

// A credentials file that exists but cannot be read or parsed held secrets the loaded configuration
// lacks; replacing or deleting it would lose them, so the save stops first.
std::optional<ConfigError> check_readable(const fs::path& credentials) {
  auto bytes = platform::fsutil::read_file(credentials, detail::kMaxFileBytes);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return io(bytes.error());
  }
  if (auto tree = platform::json::parse_value(*bytes); !tree) {
    return ConfigError{
        ConfigError::Json{credentials.string() + ": " + platform::json::to_string(tree.error())}};
  }
  return std::nullopt;
}

// Secrets no longer saved leave the disk: through a symbolic link, that is its target's content.
std::expected<void, std::error_code> remove_through_links(const fs::path& path) {
  const auto target = platform::fsutil::follow_links(path);
  if (!target) return std::unexpected(target.error());
  std::error_code ec;
  if (!fs::remove(*target, ec) && ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected(ec);
  return {};
}
}  // namespace

Json diff_sparse(const Json& base, const Json& value) {
  if (base.is_object() && value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      const auto in_base = base.find(it.key());
      if (in_base == base.end()) {
        out[it.key()] = it.value();
        continue;
      }
      Json child = diff_sparse(*in_base, it.value());
      if (!empty_object(child)) out[it.key()] = std::move(child);
    }
    return out;
  }
  if (platform::json::same(base, value)) return Json::object();
  return value;
}

Json extraer_secretos(Json& value) {
  if (!value.is_object()) return Json::object();
  return extract(value);
}

std::expected<fs::path, ConfigError> NuroConfig::save() const { return save_to(Capa::Usuario); }

std::expected<fs::path, ConfigError> NuroConfig::save_to(Capa capa) const {
  const auto target = path_for(capa);
  if (!target || !config_dir()) return std::unexpected(ConfigError{ConfigError::NoDirs{}});
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return std::unexpected(io(ec));
  // The loaded configuration lacks whatever a broken layer file held, so that file is kept aside.
  if (auto kept = detail::apartar_si_ilegible(*target, json_rejected); !kept) {
    return std::unexpected(io(kept.error()));
  }
  Json diff = diff_sparse(efectiva_hasta(capa), to_json(*this));

  if (capa == Capa::Usuario) {
    Json secrets = extraer_secretos(diff);
    if (const auto credentials = credentials_path()) {
      if (auto unreadable = check_readable(*credentials)) return std::unexpected(std::move(*unreadable));
      if (!empty_object(secrets)) {
        fs::create_directories(credentials->parent_path(), ec);
        if (ec) return std::unexpected(io(ec));
        if (auto ok =
                platform::fsutil::write_atomically(*credentials, platform::json::pretty(secrets), kFileMode);
            !ok) {
          return std::unexpected(io(ok.error()));
        }
      } else if (auto removed = remove_through_links(*credentials); !removed) {
        return std::unexpected(io(removed.error()));
      }
    }
  }

  if (auto ok = platform::fsutil::write_atomically(*target, platform::json::pretty(diff), kFileMode); !ok) {
    return std::unexpected(io(ok.error()));
  }
  return *target;
}
}  // namespace nuro_config
