#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <utility>

#include "quorvel_compositor/view.hpp"
#include "quorvel_entrada/teclado.hpp"
#include "quorvel_ui/handle.hpp"

namespace quorvel_ui {
template <class Msg>
using View = quorvel_compositor::View<Msg>;

/// How an application makes its first model: from nothing, or with the handle, for work it starts
/// off the UI thread whose result comes back as a message.
template <class A>
concept Inicio = requires(A& app, Handle<typename A::Msg>& handle) {
  { app.init(handle) } -> std::same_as<typename A::Model>;
} || requires(A& app) {
  { app.init() } -> std::same_as<typename A::Model>;
};

/// The application the runtime drives: its model and message types and eight operations, called
/// on the UI thread only. Derive from `AppDefaults` for the four optional ones.
///
///   struct Contador : quorvel_ui::AppDefaults<int, Paso> {
///     int init() { return 0; }
///     int update(int n, Paso paso, quorvel_ui::Handle<Paso>&) { return n + paso.cuanto; }
///     View view(const int& n) { return View{}.text(std::to_string(n), 14, negro); }
///     std::optional<Paso> on_key(const int&, const quorvel_entrada::KeyEvent&) { return std::nullopt; }
///   };
template <class A>
concept App = std::movable<typename A::Model> && std::copy_constructible<typename A::Msg> && Inicio<A> &&
              requires(A& app, typename A::Model model, const typename A::Model& borrowed, typename A::Msg msg,
                       Handle<typename A::Msg>& handle, const quorvel_entrada::KeyEvent& key, std::string path) {
                { app.update(std::move(model), std::move(msg), handle) } -> std::same_as<typename A::Model>;
                { app.view(borrowed) } -> std::same_as<View<typename A::Msg>>;
                { app.on_key(borrowed, key) } -> std::same_as<std::optional<typename A::Msg>>;
                { app.on_file_drop(borrowed, std::move(path)) } -> std::same_as<std::optional<typename A::Msg>>;
                { app.view_overlay(borrowed) } -> std::same_as<std::optional<View<typename A::Msg>>>;
                { app.view_secondary(borrowed) } -> std::same_as<View<typename A::Msg>>;
                { app.on_exit(std::move(model)) } -> std::same_as<int>;
              };

/// The types of an application and the defaults of its optional operations.
template <class ModelT, class MsgT>
struct AppDefaults {
  using Model = ModelT;
  using Msg = MsgT;
  using View = quorvel_ui::View<MsgT>;

  /// A dropped file changes nothing.
  std::optional<MsgT> on_file_drop(const ModelT&, std::string) { return std::nullopt; }
  /// No overlay.
  std::optional<View> view_overlay(const ModelT&) { return std::nullopt; }
  /// Secondary windows show an empty view.
  View view_secondary(const ModelT&) { return View{}; }
  /// The model is dropped at exit and the process ends with 0.
  int on_exit(ModelT) { return 0; }
};
}  // namespace quorvel_ui
