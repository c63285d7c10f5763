/*
 * Runs the accessibility bus side of the adapter on one thread. `start` takes the bus address from
 * the environment or asks the session bus for it; `join` then connects, publishes the objects and
 * asks the registry to embed the application. Replies arrive as callbacks inside `run`, whose loop
 * polls both buses and the core's wake descriptor and then sends the queued changes as signals. A
 * failure that ends the service goes through `off`, which stops the loop. The session bus also
 * reports the desktop's accessibility switches, which activate or deactivate the core.
 */
#include "atspi/connection.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "atspi/objects.hpp"
#include "atspi/signals.hpp"
#include "platform/diag/thread_name.hpp"

namespace platform::a11y::atspi {
namespace {
/// How long the bus launcher and the registry may take to answer, activation included.
constexpr std::uint64_t kCallTimeoutUs = 20'000'000;

// Must read the monotonic clock: sd_bus_get_timeout gives absolute microseconds on it, and `run`
// subtracts one from the other.
std::uint64_t now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

std::string error_text(int r) { return std::strerror(-r); }
std::string error_text(const sd_bus_error* e) {
  return e && e->message ? e->message : (e && e->name ? e->name : "error");
}

/// Reads `IsEnabled` and `ScreenReaderEnabled` out of an `a{sv}`; either on means enabled.
std::optional<bool> read_status(sd_bus_message* m) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return std::nullopt;
  std::optional<bool> enabled;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) return std::nullopt;
    const std::string_view k = key;
    if (k == "IsEnabled" || k == "ScreenReaderEnabled") {
      int on = 0;
      if (sd_bus_message_read(m, "v", "b", &on) < 0) return std::nullopt;
      // Stays empty until one of the two keys is seen, so "not told" differs from "off"; false and
      // true give true in either order.
      enabled = enabled.value_or(false) || on != 0;
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return std::nullopt;
    }
    // Leaving the entry fails while part of it is unread, which is why the values of other keys
    // are skipped above.
    if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
  }
  return enabled;
}

class Connection {
 public:
  explicit Connection(Core& core) : core_(core) {}
  ~Connection() {
    sd_bus_close_unref(core_.bus);
    core_.bus = nullptr;
    sd_bus_close_unref(session_);
  }

  void start() {
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
      // The result is ignored: with the address already given, the session bus serves only to
      // follow the switches.
      open_session();
      join(address);
      return;
    }
    if (!open_session()) return;
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(session_, &call, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                           "GetAddress");
    // The reply reaches `on_address` from `process` inside `run`, so this object must outlive the
    // loop.
    if (r >= 0) r = sd_bus_call_async(session_, nullptr, call, on_address, this, kCallTimeoutUs);
    sd_bus_message_unref(call);
    if (r < 0) off(fmt::format("no pude pedir la dirección del bus de accesibilidad: {}", error_text(r)));
  }

  void run() {
    while (!done_ && !core_.stopping.load()) {
      // poll skips entries with a negative descriptor, so a bus that is not open needs no case of
      // its own.
      pollfd fds[3] = {{core_.wake_fd(), POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
      std::uint64_t deadline = std::numeric_limits<std::uint64_t>::max();
      watch(session_, fds[1], deadline);
      watch(core_.bus, fds[2], deadline);
      int timeout = -1;
      if (deadline != std::numeric_limits<std::uint64_t>::max()) {
        const std::uint64_t now = now_us();
        // Rounded up, or the last fraction of a millisecond would become 0 and spin the loop: 1 µs
        // left gives (1 + 999) / 1000 = 1 ms. After the 60 s cap the loop just works out the wait
        // again.
        timeout = deadline <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((deadline - now + 999) / 1000, 60'000));
      }
      if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
        off(fmt::format("poll: {}", std::strerror(errno)));
        break;
      }
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        // Resets the counter, or poll would keep returning at once. It comes before `take_queued`,
        // so changes queued after that call leave a new wake-up pending.
        static_cast<void>(read(core_.wake_fd(), &count, sizeof count));
      }
      if (session_ && process(session_) < 0) {
        // Only the enabled-state watch lived there; the application stays served.
        session_ = sd_bus_close_unref(session_);
      }
      if (core_.bus && process(core_.bus) < 0) {
        off("se perdió la conexión con el bus de accesibilidad");
        break;
      }
      // The queue is emptied on every turn that gets here, so changes that arrive before the
      // registry has answered are dropped, not kept for later.
      auto changes = core_.take_queued();
      if (core_.bus && embedded_ && !changes.empty()) emit(core_, changes);
    }
  }

 private:
  static void watch(sd_bus* bus, pollfd& fd, std::uint64_t& deadline) {
    if (!bus) return;
    fd.fd = sd_bus_get_fd(bus);
    const int events = sd_bus_get_events(bus);
    fd.events = static_cast<short>(events < 0 ? POLLIN : events);
    std::uint64_t until = 0;
    // With no timeout pending sd-bus gives the maximum value, which leaves the deadline as it was.
    if (sd_bus_get_timeout(bus, &until) >= 0) deadline = std::min(deadline, until);
  }

  static int process(sd_bus* bus) {
    for (;;) {
      // A positive result means something was handled and more may be waiting; 0 means nothing is
      // left, a negative value is an error.
      const int r = sd_bus_process(bus, nullptr);
      if (r <= 0) return r;
    }
  }

  bool open_session() {
    const int r = sd_bus_open_user(&session_);
    if (r < 0) {
      session_ = nullptr;
      if (!std::getenv("AT_SPI_BUS_ADDRESS")) off(fmt::format("sin bus de sesión ({})", error_text(r)));
      return false;
    }
    watch_status();
    return true;
  }

  /// Follows the desktop's accessibility switches, which activate or deactivate the adapter.
  void watch_status() {
    // Subscribing before asking for the current values keeps a change between the two from being
    // missed.
    sd_bus_match_signal_async(session_, nullptr, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                              "PropertiesChanged", on_status_changed, nullptr, this);
    sd_bus_call_method_async(session_, nullptr, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                             "GetAll", on_status, this, "s", "org.a11y.Status");
  }

  void apply_status(bool enabled) {
    // Only a change of the switch acts, so a repeated "off" does not deactivate an adapter that a
    // client's request has activated.
    if (enabled && !core_.status_enabled) core_.activate();
    if (!enabled && core_.status_enabled) core_.deactivate();
    core_.status_enabled = enabled;
  }

  void join(const char* address) {
    sd_bus* bus = nullptr;
    // Each step runs only if those before it succeeded, so `r` keeps the first error. Asking for
    // the unique name waits until the bus has assigned one.
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address);
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    const char* unique = nullptr;
    if (r >= 0) r = sd_bus_get_unique_name(bus, &unique);
    if (r < 0) {
      sd_bus_close_unref(bus);
      off(fmt::format("no pude conectar con el bus de accesibilidad ({})", error_text(r)));
      return;
    }
    // From here on the destructor closes the bus. The objects are registered before `Embed` is
    // sent, so they are in place when the registry learns of the application.
    core_.bus = bus;
    core_.unique_name = unique;
    if (r = register_objects(core_); r < 0) {
      off(fmt::format("no pude publicar los objetos de accesibilidad ({})", error_text(r)));
      return;
    }
    sd_bus_message* call = nullptr;
    r = sd_bus_message_new_method_call(bus, &call, "org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket",
                                       "Embed");
    if (r >= 0) r = sd_bus_message_append(call, "(so)", unique, kRootPath);
    if (r >= 0) r = sd_bus_call_async(bus, nullptr, call, on_embedded, this, kCallTimeoutUs);
    sd_bus_message_unref(call);
    if (r < 0) off(fmt::format("no pude registrar la aplicación ({})", error_text(r)));
  }

  /// Turns the adapter off for good, with the one line that says why.
  void off(const std::string& why) {
    // Keeps the first reason: later failures neither deactivate nor report again.
    if (done_) return;
    done_ = true;
    core_.deactivate();
    if (core_.options.diagnostic) core_.options.diagnostic(fmt::format("accesibilidad apagada: {}", why));
  }

  static int on_address(sd_bus_message* reply, void* ud, sd_bus_error*) {
    auto& self = *static_cast<Connection*>(ud);
    const char* address = nullptr;
    // A call that times out also ends here, as an error reply that sd-bus makes itself.
    if (sd_bus_message_is_method_error(reply, nullptr)) {
      self.off(fmt::format("el bus de accesibilidad no contesta ({})", error_text(sd_bus_message_get_error(reply))));
    } else if (sd_bus_message_read(reply, "s", &address) < 0 || !address || !*address) {
      self.off("el bus de accesibilidad no dio su dirección");
    } else {
      self.join(address);
    }
    return 0;
  }

  static int on_embedded(sd_bus_message* reply, void* ud, sd_bus_error*) {
    auto& self = *static_cast<Connection*>(ud);
    const char* name = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
      self.off(fmt::format("el registro no admitió la aplicación ({})", error_text(sd_bus_message_get_error(reply))));
      return 0;
    }
    if (sd_bus_message_read(reply, "(so)", &name, &path) < 0) {
      self.off("el registro dio una respuesta ilegible");
      return 0;
    }
    self.core_.desktop_name = name;
    self.core_.desktop_path = path;
    // The sender is the registry's unique name, by which `Core::noticed` tells its requests from a
    // client's.
    if (const char* sender = sd_bus_message_get_sender(reply)) self.core_.registry_name = sender;
    self.embedded_ = true;
    return 0;
  }

  static int on_status(sd_bus_message* reply, void* ud, sd_bus_error*) {
    auto& self = *static_cast<Connection*>(ud);
    // An error leaves the state as it was; `Core::noticed` can still activate the adapter.
    if (sd_bus_message_is_method_error(reply, nullptr)) return 0;
    if (const auto enabled = read_status(reply)) self.apply_status(*enabled);
    return 0;
  }

  static int on_status_changed(sd_bus_message* m, void* ud, sd_bus_error*) {
    auto& self = *static_cast<Connection*>(ud);
    const char* interface = nullptr;
    // Reading the interface name also moves on to the dictionary of changed properties, where
    // `read_status` starts.
    if (sd_bus_message_read(m, "s", &interface) < 0 || std::string_view(interface) != "org.a11y.Status") return 0;
    if (const auto enabled = read_status(m)) self.apply_status(*enabled);
    return 0;
  }

  Core& core_;
  sd_bus* session_ = nullptr;
  bool embedded_ = false;
  bool done_ = false;
};
}  // namespace

void serve(Core& core) {
  platform::diag::set_thread_name("a11y-atspi");
  // Lives on this thread's stack, so both buses are closed here once `run` returns.
  Connection connection(core);
  connection.start();
  connection.run();
}
}  // namespace platform::a11y::atspi
