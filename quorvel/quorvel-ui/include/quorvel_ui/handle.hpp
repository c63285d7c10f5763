#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "platform/window/event_loop.hpp"
#include "quorvel_ui/user_event.hpp"

namespace quorvel_ui {
/// The cloneable, thread-safe way into the UI loop. The runtime runs with the proxy form; the
/// inert form drops every message and the lifted form hands each one to a function on the calling
/// thread.
template <class Msg>
class Handle {
 public:
  using Proxy = platform::window::Proxy<UserEvent<Msg>>;
  using Lifted = std::shared_ptr<const std::function<void(Msg)>>;
  enum class Form : std::uint8_t { Proxy, Inert, Lifted };

  static Handle proxy(Proxy proxy) { return Handle(std::move(proxy)); }
  static Handle inert() { return Handle(Inert{}); }
  static Handle lifted(std::function<void(Msg)> function) {
    return Handle(std::make_shared<const std::function<void(Msg)>>(std::move(function)));
  }

  /// Posts the message into the loop from any thread; dropped without notice once the loop is gone.
  void dispatch(Msg msg) const {
    if (const auto* lifted = std::get_if<Lifted>(&form_)) {
      (**lifted)(std::move(msg));
      return;
    }
    post(user_event::Msg<Msg>{std::move(msg)});
  }

  /// Sends a request to the runtime (exit, windows, file drops, …); false when it cannot arrive:
  /// the loop is gone, or the handle is not a proxy.
  bool post(UserEvent<Msg> event) const {
    const auto* proxy = std::get_if<Proxy>(&form_);
    return proxy != nullptr && proxy->send(std::move(event));
  }

  Form form() const {
    if (std::holds_alternative<Proxy>(form_)) return Form::Proxy;
    return std::holds_alternative<Inert>(form_) ? Form::Inert : Form::Lifted;
  }

 private:
  struct Inert {};
  explicit Handle(std::variant<Proxy, Inert, Lifted> form) : form_(std::move(form)) {}
  std::variant<Proxy, Inert, Lifted> form_;
};
}  // namespace quorvel_ui
