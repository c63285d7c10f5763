#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "nuro_config/error.hpp"
#include "nuro_config/nuro_config.hpp"
#include "nuro_config/reloj/reloj.hpp"
#include "platform/channel/channel.hpp"
#include "platform/fswatch/watcher.hpp"

namespace nuro_config {
/// Receives each reloaded configuration, and the held one whenever the drift step moves on; runs on
/// the "nuro-config-debounce" thread.
using ConfigCallback = std::function<void(NuroConfig)>;

/// What the debounce thread consults; replaced in tests.
struct DebounceHooks {
  std::function<NuroConfig()> load = [] { return NuroConfig::load(); };
  std::function<std::optional<std::uint32_t>(const NuroConfig&)> paso = paso_de_deriva_ahora_hook;
  std::function<std::chrono::duration<double>(const NuroConfig&)> limite = limite_de_espera_ahora;

  static std::optional<std::uint32_t> paso_de_deriva_ahora_hook(const NuroConfig& config);
  static std::chrono::duration<double> limite_de_espera_ahora(const NuroConfig& config);
};

/// How long the debounce thread waits for a change while drift is on: while the accent follows the
/// gradient, 1.5 s divided by the faster of the desktop and recording speeds (at least 1), never
/// below 0.25 s; otherwise half a plain drift step.
std::chrono::duration<double> limite_de_espera(const NuroConfig& config,
                                               const reloj::RelojDeGrabacion& reloj);

/// The time a burst of changes must stay quiet before the configuration is reloaded.
inline constexpr std::chrono::milliseconds kSettle{200};

/// Watches the user and context layer files and calls back after every settled change.
class ConfigWatcher {
 public:
  [[nodiscard]] static std::expected<ConfigWatcher, ConfigError> spawn(ConfigCallback callback);
  /// `spawn` with the debounce thread's hooks given.
  [[nodiscard]] static std::expected<ConfigWatcher, ConfigError> spawn_with(ConfigCallback callback,
                                                                            DebounceHooks hooks);
  ConfigWatcher(ConfigWatcher&&) noexcept;
  ConfigWatcher& operator=(ConfigWatcher&&) noexcept;
  /// Stops the file watchers; the debounce thread then ends on its own, after any callback under way.
  ~ConfigWatcher();

  /// False when the debounce thread could not be started (no callback will come).
  bool has_thread() const { return has_thread_; }

 private:
  ConfigWatcher() = default;
  std::vector<std::unique_ptr<platform::fswatch::Watcher>> watchers_;
  bool has_thread_ = false;
};

/// Watches the directory of `path` and signals on every create, modify or remove of that file.
[[nodiscard]] std::expected<std::unique_ptr<platform::fswatch::Watcher>, ConfigError> spawn_layer_watcher(
    const std::filesystem::path& path, platform::channel::Sender<platform::channel::Signal> sender,
    bool create);

/// The debounce thread's body; returns when every sender is gone.
void debounce_loop(platform::channel::Receiver<platform::channel::Signal> receiver, ConfigCallback callback,
                   const DebounceHooks& hooks = {});
}  // namespace nuro_config
