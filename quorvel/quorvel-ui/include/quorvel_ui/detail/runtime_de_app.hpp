#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <source_location>
#include <utility>

#include "quorvel_ui/app.hpp"

namespace quorvel_ui {
/// The runtime as the event loop's steps use it: the application it drives, the window state while
/// the primary window exists, the secondary windows, the model, and the two ways a message reaches
/// the model: `dispatch_model` (the render cache is dropped and the window redrawn) and
/// `update_model` (the render cache stays).
template <class R>
concept RuntimeDeApp = App<decltype(R::app)> &&
    std::same_as<typename R::Msg, typename decltype(R::app)::Msg> &&
    std::same_as<typename R::Model, typename decltype(R::app)::Model> &&
    requires(R& rt, const R& visto, typename R::Msg msg, std::source_location donde) {
  { rt.state.has_value() } -> std::same_as<bool>;
  { rt.state->model } -> std::same_as<std::optional<typename R::Model>&>;
  { rt.secondaries.size() } -> std::same_as<std::size_t>;
  { visto.model() } -> std::same_as<const typename R::Model&>;
  rt.dispatch_model(std::move(msg), donde);
  rt.update_model(std::move(msg), donde);
};
}  // namespace quorvel_ui
