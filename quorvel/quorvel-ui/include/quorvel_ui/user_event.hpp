#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/channel/channel.hpp"

namespace quorvel_ui {
/// What the accessibility adapter asks of the runtime.
namespace a11y_evento {
struct ArbolInicial {};
/// An action on a node: the platform's action number, the node id and the action's data.
struct Accion {
  std::uint8_t accion = 0;
  std::uint64_t nodo = 0;
  std::optional<std::string> datos;
};
struct Desactivado {};
}  // namespace a11y_evento

/// One request of the accessibility adapter, for the window it names.
struct EventoA11y {
  std::uint32_t ventana = 0;
  std::variant<a11y_evento::ArbolInicial, a11y_evento::Accion, a11y_evento::Desactivado> tipo;
};

/// The values the event loop's user channel carries, in this order: an application message, or a
/// request to the runtime.
namespace user_event {
template <class M>
struct Msg {
  M msg;
};
struct Exit {};
/// Focuses the secondary window with this key, or opens one (logical size).
struct OpenWindow {
  std::uint64_t key = 0;
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct CloseWindow {
  std::uint64_t key = 0;
};
struct Minimize {
  bool minimise = false;
};
struct Fullscreen {
  bool fullscreen = false;
};
struct Wake {};
struct Accessibility {
  EventoA11y evento;
};
struct FileDrop {
  std::string path;
};
/// Asks for a file path; the answer goes to `reply`.
struct PickFile {
  platform::channel::Sender<std::optional<std::string>> reply;
};
}  // namespace user_event

template <class M>
using UserEvent = std::variant<user_event::Msg<M>, user_event::Exit, user_event::OpenWindow,
                               user_event::CloseWindow, user_event::Minimize, user_event::Fullscreen,
                               user_event::Wake, user_event::Accessibility, user_event::FileDrop,
                               user_event::PickFile>;
}  // namespace quorvel_ui
