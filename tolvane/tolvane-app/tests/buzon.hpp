#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quorvel_ui/handle.hpp"
#include "tolvane_app/mensajes.hpp"

namespace tolvane_app::testing {
using namespace std::chrono_literals;

/// Everything a session posted to its UI, readable while the network runs.
class Buzon {
 public:
  /// A handle that posts here; every copy of it holds `testigo`.
  quorvel_ui::Handle<Msg> handle(std::shared_ptr<const void> testigo = {}) {
    return quorvel_ui::Handle<Msg>::lifted([this, testigo = std::move(testigo)](Msg m) {
      {
        const std::lock_guard lock(mutex_);
        llegados_.push_back(std::move(m));
      }
      cambio_.notify_all();
    });
  }

  /// Waits, bounded, for a posted message of kind T that `acepta` takes; a copy of it.
  template <class T, class Pred>
  std::optional<T> esperar(Pred acepta, std::chrono::milliseconds limite = 20s) {
    std::unique_lock lock(mutex_);
    std::optional<T> hallado;
    cambio_.wait_for(lock, limite, [&] {
      for (const auto& m : llegados_) {
        if (const auto* t = std::get_if<T>(&m); t != nullptr && acepta(*t)) {
          hallado = *t;
          return true;
        }
      }
      return false;
    });
    return hallado;
  }
  template <class T>
  std::optional<T> esperar() {
    return esperar<T>([](const T&) { return true; });
  }

  /// How many posted messages are of kind T and taken by `acepta`.
  template <class T, class Pred>
  std::size_t cuantos(Pred acepta) {
    const std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& m : llegados_) {
      if (const auto* t = std::get_if<T>(&m); t != nullptr && acepta(*t)) ++n;
    }
    return n;
  }
  template <class T>
  std::size_t cuantos() {
    return cuantos<T>([](const T&) { return true; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::vector<Msg> llegados_;
};

/// Keeps its promise when the last handle holding it is gone.
struct Testigo {
  std::promise<void> soltado;
  ~Testigo() { soltado.set_value(); }
};

/// A handle that drops every message, and the word that its last copy is gone: for a session
/// opened with it, that the network thread has ended.
struct Soltable {
  quorvel_ui::Handle<Msg> handle;
  std::future<void> soltado;
};
inline Soltable soltable() {
  auto testigo = std::make_shared<Testigo>();
  auto soltado = testigo->soltado.get_future();
  return {quorvel_ui::Handle<Msg>::lifted([testigo = std::move(testigo)](Msg) {}), std::move(soltado)};
}
}  // namespace tolvane_app::testing
