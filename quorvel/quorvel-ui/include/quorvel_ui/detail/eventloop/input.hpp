#pragma once

// Input of the primary window: keys, pointer buttons and movement, drags, hover,
// gestures, wheel, selection. The window event dispatch and the loop handler call these for
// every input event of a window whose state exists; they turn input into handler calls and
// messages, tested against the tree of the last frame.
//
//   on_keyboard, on_cursor_moved, handle_left_press, handle_left_release, handle_right_press,
//   handle_right_release, handle_middle_press, on_wheel, on_pinch, on_rotation, on_focus_lost
//       the primary window (`rt.state` exists);
//   process_wheel, tras_frame
//       after each full frame: the wheel summed and the pointer move that came while no tree
//       was cached;
//
// The secondary windows' input is with their frames, in eventloop/secondary.hpp.

#include "quorvel_ui/detail/eventloop/input/puntero.hpp"
#include "quorvel_ui/detail/eventloop/input/rueda.hpp"
#include "quorvel_ui/detail/eventloop/input/teclado.hpp"
