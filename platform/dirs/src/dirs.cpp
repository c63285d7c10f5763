/*
 * Resolves per-user directories, each from its XDG variable or else from a fixed path under the
 * home directory, with the application name appended. The result is empty when neither source
 * gives a base; nothing here creates or checks a directory.
 */
#include "platform/dirs/dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/env/env.hpp"

namespace platform::dirs {
namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
  if (auto home = platform::env::var("HOME"); home && !home->empty()) return fs::path(*home);
  // sysconf returns -1 when it has no fixed limit, hence the fallback size.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // The strings in entry point into buf, so the path must be copied out before returning.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return fs::path(found->pw_dir);
}

namespace {
std::optional<fs::path> base_dir(const char* variable, std::string_view fallback) {
  if (auto value = platform::env::var(variable)) {
    fs::path p(*value);
    // A relative or empty value is ignored and the home fallback applies.
    if (p.is_absolute()) return p;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / fallback;
}

std::optional<fs::path> app_dir(const char* variable, std::string_view fallback, std::string_view app) {
  auto base = base_dir(variable, fallback);
  if (!base) return std::nullopt;
  // Expects a relative app: joining an absolute path would discard base.
  return *base / app;
}
}  // namespace

std::optional<fs::path> config_dir(std::string_view app) {
  return app_dir("XDG_CONFIG_HOME", ".config", app);
}
std::optional<fs::path> state_dir(std::string_view app) {
  return app_dir("XDG_STATE_HOME", ".local/state", app);
}
std::optional<fs::path> data_local_dir(std::string_view app) {
  return app_dir("XDG_DATA_HOME", ".local/share", app);
}
std::optional<fs::path> cache_dir(std::string_view app) { return app_dir("XDG_CACHE_HOME", ".cache", app); }
}  // namespace platform::dirs
