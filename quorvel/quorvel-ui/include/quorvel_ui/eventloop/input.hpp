#pragma once

// Input of the primary and secondary windows: keys, pointer buttons and movement, drags, hover,
// gestures, wheel, selection. The window event dispatch and the loop handler call these for
// every input event of a window whose state exists; they turn input into handler calls and
// messages (through `Runtime::dispatch_model`). Until they are built, input only keeps the
// pointer position; no message is produced.

#include <cstddef>

#include "platform/window/event_loop.hpp"
#include "platform/window/events.hpp"

namespace quorvel_ui::eventloop::input {
namespace ev = platform::window::event;

// Primary window (`rt.state` exists).
template <class Runtime>
void on_keyboard(Runtime&, platform::window::ActiveLoop&, const ev::KeyboardInput&) {}
template <class Runtime>
void on_cursor_moved(Runtime& rt, platform::window::ActiveLoop&, const ev::CursorMoved& moved) {
  rt.state->puntero.cursor_x = moved.x;
  rt.state->puntero.cursor_y = moved.y;
}
template <class Runtime>
void handle_left_press(Runtime&, platform::window::ActiveLoop&) {}
template <class Runtime>
void handle_left_release(Runtime&, platform::window::ActiveLoop&) {}
template <class Runtime>
void handle_right_press(Runtime&, platform::window::ActiveLoop&) {}
template <class Runtime>
void handle_right_release(Runtime&, platform::window::ActiveLoop&) {}
template <class Runtime>
void handle_middle_press(Runtime&, platform::window::ActiveLoop&) {}
template <class Runtime>
void on_wheel(Runtime&, const ev::MouseWheel&) {}
template <class Runtime>
void on_pinch(Runtime&, const ev::PinchGesture&) {}
template <class Runtime>
void on_rotation(Runtime&, const ev::RotationGesture&) {}
/// Focus lost: a drag in progress ends.
template <class Runtime>
void on_focus_lost(Runtime&) {}
/// A wheel delta deferred while no render cache existed, processed after the next full frame.
template <class Runtime>
void process_wheel(Runtime&, float /*dx*/, float /*dy*/) {}

// Secondary window `index` of `rt.secondaries`.
template <class Runtime>
void secundaria_cursor_moved(Runtime& rt, std::size_t index, const ev::CursorMoved& moved) {
  rt.secondaries[index].cursor_x = moved.x;
  rt.secondaries[index].cursor_y = moved.y;
}
template <class Runtime>
void secundaria_wheel(Runtime&, std::size_t, const ev::MouseWheel&) {}
template <class Runtime>
void secundaria_left_press(Runtime&, std::size_t) {}
template <class Runtime>
void secundaria_left_release(Runtime&, std::size_t) {}
}  // namespace quorvel_ui::eventloop::input
