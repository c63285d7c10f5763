/*
 * Watches the folders of the config layers and calls back with a freshly loaded config once a
 * burst of edits has settled. spawn_with sets up the watchers; their handlers drop unrelated
 * events and send bare signals over one channel, and a detached thread runs debounce_loop on the
 * receiving end. While the theme drifts the loop also wakes by timeout, so a new drift step is
 * reported without a file change. The senders live in the watchers, so destroying the
 * ConfigWatcher is what closes the channel and ends the thread.
 */
#include "nuro_config/watcher.hpp"

#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include "layer_file.hpp"
#include "nuro_config/deriva.hpp"
#include "nuro_config/layers.hpp"
#include "platform/diag/thread_name.hpp"
#include "platform/log/log.hpp"

namespace nuro_config {
namespace fs = std::filesystem;
using platform::channel::Receiver;
using platform::channel::RecvError;
using platform::channel::Sender;
using platform::channel::Signal;
using platform::fswatch::Event;
using platform::fswatch::EventKind;
using platform::fswatch::WatchError;

std::optional<std::uint32_t> DebounceHooks::paso_de_deriva_ahora_hook(const NuroConfig& config) {
  return paso_de_deriva_ahora(config);
}

std::chrono::duration<double> DebounceHooks::limite_de_espera_ahora(const NuroConfig& config) {
  return limite_de_espera(config, reloj::reloj_de_grabacion());
}

std::chrono::duration<double> limite_de_espera(const NuroConfig& config, const reloj::RelojDeGrabacion& r) {
  if (sigue_al_gradiente(config)) {
    const double speed = reloj::velocidad_del_escritorio(config);
    const double recording = r.grabando ? r.velocidad : 0.0;
    // fmax ignores a NaN operand.
    const double fastest = std::fmax(1.0, std::fmax(speed, recording));
    return std::chrono::duration<double>(std::max(0.25, 1.5 / fastest));
  }
  // Zero hours count as one, or the wait would be zero and the loop would spin.
  const std::uint64_t hours = std::max<std::uint32_t>(config.theme_drift_hours, 1);
  return std::chrono::duration<double>(static_cast<double>((hours * 5) / 2));
}

std::expected<std::unique_ptr<platform::fswatch::Watcher>, ConfigError> spawn_layer_watcher(
    const fs::path& path, Sender<Signal> sender, bool create) {
  if (!path.has_parent_path()) {
    return std::unexpected(ConfigError{ConfigError::Io{IoError{{}, "config path sin parent"}}});
  }
  // Watching the folder instead of the file also catches a config that does not exist yet or is
  // replaced by a rename.
  const fs::path dir = path.parent_path();
  std::error_code ec;
  if (create) {
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(io_error(ec));
  } else if (!fs::is_directory(dir, ec)) {
    return std::unexpected(
        ConfigError{ConfigError::Io{IoError{std::make_error_code(std::errc::no_such_file_or_directory),
                                            "directorio de capa de sistema ausente"}}});
  }
  std::optional<fs::path> name;
  if (path.has_filename()) name = path.filename();

  auto handler = [sender = std::move(sender), name](const std::expected<Event, WatchError>& event) {
    if (!event) {
      platform::log::warn(detail::kLogTarget, "nuro-config: watcher error", {{"error", event.error().text}});
      return;
    }
    // Without a name this starts out true, and the short circuit in the loop then never
    // dereferences the empty optional.
    bool counts = event->rescan || !name;
    for (const auto& p : event->paths) counts = counts || p.filename() == *name;
    if (!counts) return;
    if (event->kind == EventKind::Create || event->kind == EventKind::Modify ||
        event->kind == EventKind::Remove) {
      sender.send(Signal{});
    }
  };
  auto watcher = platform::fswatch::Watcher::create(std::move(handler));
  if (!watcher) return std::unexpected(ConfigError{ConfigError::Watch{watcher.error().text}});
  if (auto ok = (*watcher)->watch(dir); !ok)
    return std::unexpected(ConfigError{ConfigError::Watch{ok.error().text}});
  return std::move(*watcher);
}

void debounce_loop(Receiver<Signal> receiver, ConfigCallback callback, const DebounceHooks& hooks) {
  NuroConfig held = hooks.load();
  std::optional<std::uint32_t> last_step = hooks.paso(held);
  while (true) {
    if (held.theme_drift) {
      auto [signal, why] = receiver.recv_timeout(hooks.limite(held));
      if (!signal) {
        if (why == RecvError::Disconnected) return;
        // A timeout passes on the held config only for a step that exists and differs from the
        // last. An empty step is stored too, so the sequence 5, none, 5 calls back when the step
        // returns.
        const auto step = hooks.paso(held);
        if (step && step != last_step) callback(held);
        last_step = step;
        continue;
      }
    } else if (!receiver.recv()) {
      return;
    }
    // Each further signal restarts the kSettle wait, so a save made of several writes ends in one
    // reload. A disconnect here drops the pending reload.
    while (true) {
      auto [signal, why] = receiver.recv_timeout(kSettle);
      if (signal) continue;
      if (why == RecvError::Disconnected) return;
      break;
    }
    held = hooks.load();
    // Taken anew with the reload, or the next timeout could report a step that this callback has
    // already covered.
    last_step = hooks.paso(held);
    callback(held);
  }
}

std::expected<ConfigWatcher, ConfigError> ConfigWatcher::spawn(ConfigCallback callback) {
  return spawn_with(std::move(callback), DebounceHooks{});
}

std::expected<ConfigWatcher, ConfigError> ConfigWatcher::spawn_with(ConfigCallback callback,
                                                                    DebounceHooks hooks) {
  auto [sender, receiver] = platform::channel::make_channel<Signal>();
  const auto user = user_config_path();
  if (!user) return std::unexpected(ConfigError{ConfigError::NoDirs{}});
  ConfigWatcher out;
  auto first = spawn_layer_watcher(*user, sender, true);
  if (!first) return std::unexpected(std::move(first.error()));
  out.watchers_.push_back(std::move(*first));
  if (const auto context = context_config_path()) {
    auto second = spawn_layer_watcher(*context, sender, true);
    if (!second) return std::unexpected(std::move(second.error()));
    out.watchers_.push_back(std::move(*second));
  }
  try {
    std::thread([receiver = std::move(receiver), callback = std::move(callback),
                 hooks = std::move(hooks)]() mutable {
      platform::diag::set_thread_name("nuro-config-debounce");
      debounce_loop(std::move(receiver), std::move(callback), hooks);
    }).detach();
    out.has_thread_ = true;
  } catch (const std::system_error&) {
    // Without the thread the watcher still stands; it just never calls back.
  }
  return out;
}

ConfigWatcher::ConfigWatcher(ConfigWatcher&&) noexcept = default;
ConfigWatcher& ConfigWatcher::operator=(ConfigWatcher&&) noexcept = default;
ConfigWatcher::~ConfigWatcher() = default;
}  // namespace nuro_config
