#pragma once

// Every call into the application goes through here, so the slow-call watcher can time it.
// Nothing is timed yet: the thresholds are 0 (off).

#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

namespace quorvel_ui::eventloop::vigia {
/// The slow-update threshold in milliseconds; 0 is off.
double umbral_ms();
/// The slow-view threshold in milliseconds; 0 is off.
double umbral_view_ms();
/// Reports a view call that took `ms` against `umbral`.
void avisar_vista(std::string_view nombre, double ms, double umbral);

template <class A, class Model, class Msg, class Handle>
Model aplicar_update(A& app, Model model, Msg msg, Handle& handle,
                     std::source_location donde = std::source_location::current()) {
  static_cast<void>(donde);
  return app.update(std::move(model), std::move(msg), handle);
}

template <class A, class Model>
auto aplicar_view(A& app, const Model& model) {
  return app.view(model);
}

template <class A, class Model>
auto aplicar_view_overlay(A& app, const Model& model) {
  return app.view_overlay(model);
}
}  // namespace quorvel_ui::eventloop::vigia
