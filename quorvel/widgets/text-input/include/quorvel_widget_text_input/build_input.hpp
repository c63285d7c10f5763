/*
 * Builds the view of a single-line text field as three nested parts: a label inside a clipped box
 * inside a frame. One shown string is chosen first and then feeds the label, the scroll offset and
 * the painter of the marks, so that all three agree on the same chars. Focus selects the colours
 * and the ring width, and it alone brings in scrolling, selection and caret. Pointer handling is
 * attached to the finished frame, either as a fixed message or as a callback that receives events.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/vector/geom/affine.hpp"
#include "quorvel_compositor/view.hpp"
#include "quorvel_widget_text_input/detail/pintores.hpp"
#include "quorvel_widget_text_input/evento.hpp"
#include "quorvel_widget_text_input/palette.hpp"
#include "quorvel_widget_text_input/text_input_state.hpp"

namespace quorvel_widget_text_input {
/// A click on the field sends `msg`.
template <class Msg>
struct InputMessage {
  Msg msg;
};

/// The field reports presses, drags, releases and pointer moves to `callback`, which answers with the
/// application's message, if any.
template <class Msg>
struct InputEvents {
  // Shared so that the click, drag and move handlers use one callable and keep it alive after the
  // action is gone. A null pointer leaves the field without handlers.
  std::shared_ptr<const std::function<std::optional<Msg>(const TextInputEvent&)>> callback;
};

/// What a field does with the pointer.
template <class Msg>
using InputAction = std::variant<InputMessage<Msg>, InputEvents<Msg>>;

/// An `InputEvents` action over a callable.
template <class Msg, class F>
InputAction<Msg> input_events(F&& callback) {
  // Msg cannot be deduced from the callable, so callers name it; the callable must be copyable, as
  // std::function requires.
  return InputEvents<Msg>{
      std::make_shared<const std::function<std::optional<Msg>(const TextInputEvent&)>>(std::forward<F>(callback))};
}

/// The view of a single-line field: a frame, a rounded box scrolled so the caret stays visible, and the
/// text (bullets when masked, the placeholder while empty); the selection and the caret are painted
/// over it while `focused`. `bordered` false gives the frame the background colour.
template <class Msg>
quorvel_compositor::View<Msg> build_input(const TextInputState& state, std::string_view placeholder, bool focused,
                                          const TextInputPalette& palette, const InputAction<Msg>& action,
                                          bool bordered);
}  // namespace quorvel_widget_text_input

namespace quorvel_widget_text_input {
namespace detail {
namespace bl = platform::boxlayout;

// Insets of the text inside the box, left and right.
inline constexpr float kPaddingCaja = 10;
// prefix_width and ancho_con_ts also measure at 13 pixels, so changing this alone would part the
// drawn text from those widths.
inline constexpr float kTamanoTexto = 13;

// The view's builder calls consume the view, so the frame is moved out and the result assigned
// back.
template <class Msg>
void poner_accion(quorvel_compositor::View<Msg>& frame, const InputAction<Msg>& action) {
  using quorvel_compositor::DragPhase;
  if (const auto* m = std::get_if<InputMessage<Msg>>(&action)) {
    frame = std::move(frame).on_click(m->msg);
    return;
  }
  // A copy of the pointer, not a reference into the action, because the handlers below run long
  // after this call returns.
  const auto cb = std::get<InputEvents<Msg>>(action).callback;
  if (!cb) return;
  frame = std::move(frame)
              .on_click_at([cb](float x, float y, float, float) { return (*cb)(evento::PointerDown{x, y}); })
              .draggable_at([cb](DragPhase phase, float dx, float dy, float x, float y) {
                // Only the end of a drag becomes a PointerUp, and its position is dropped. In the
                // other phases the arguments change order: the handler gets the movement first,
                // the event stores the position first.
                if (phase == DragPhase::End) return (*cb)(evento::PointerUp{});
                return (*cb)(evento::PointerDrag{x, y, dx, dy});
              })
              .on_pointer_move_at([cb](float x, float y, float, float) { return (*cb)(evento::PointerExtra{x, y}); });
}
}  // namespace detail

template <class Msg>
quorvel_compositor::View<Msg> build_input(const TextInputState& state, std::string_view placeholder, bool focused,
                                          const TextInputPalette& palette, const InputAction<Msg>& action,
                                          bool bordered) {
  namespace bl = detail::bl;
  using quorvel_compositor::View;
  // The real text decides whether the field is empty, and it is kept apart from the shown string
  // because the semantics below must report neither bullets nor placeholder as the value.
  const std::string text = state.text();
  const bool empty = text.empty();
  std::string shown = empty ? std::string(placeholder) : state.display_text();
  const Color background = focused ? palette.bg_focus : palette.bg;
  const Color frame_color = bordered ? (focused ? palette.border_focus : palette.border) : background;
  const float ring = focused ? 2 : 1;
  // Without focus the text is drawn from its start, wherever the caret was left.
  const float scroll = focused ? state.scroll_x(shown) : 0;

  bl::Style text_style;
  text_style.size.width = bl::Dimension::percent(100);
  View<Msg> label = View<Msg>(std::move(text_style))
                        .text_aligned(shown, detail::kTamanoTexto, empty ? palette.placeholder : palette.text,
                                      quorvel_compositor::TextAlign::Start)
                        // One line: the box scrolls it, never wraps it.
                        .text_with([](quorvel_compositor::TextSpec& t) { t.no_wrap = true; });
  // Moves the label left by the scroll: with a scroll of 30, the char at 30 pixels is drawn at the
  // box's text edge.
  if (scroll > 0) label.raro().transform = platform::vector::geom::Affine::translate({-static_cast<double>(scroll), 0});

  bl::Style box_style;
  box_style.size = {bl::Dimension::percent(100), bl::Dimension::percent(100)};
  box_style.padding = {bl::LengthPercentage::length(detail::kPaddingCaja),
                       bl::LengthPercentage::length(detail::kPaddingCaja), bl::LengthPercentage::length(0),
                       bl::LengthPercentage::length(0)};
  box_style.align_items = bl::Align::Center;
  std::vector<View<Msg>> box_children;
  box_children.push_back(std::move(label));
  // The box's corners are one pixel tighter than the frame's around it, so the default radius of 8
  // gives 7 here. The sheen below uses the same radius to match.
  View<Msg> box = View<Msg>(std::move(box_style))
                      .background(background)
                      .radius(palette.radius - 1)
                      // A scrolled text stays inside the box.
                      .clip(true)
                      .children(std::move(box_children));
  if (palette.depth) box = std::move(box).paint_with(detail::pintor_brillo(palette.radius - 1, background));
  if (focused) {
    // These are char columns of the editor's buffer but are applied to the shown string, so a
    // masked text must show one char for each real one, or the marks would drift.
    const auto [sel_start, sel_end] = state.editor.cursor.selection_range(state.editor.buffer);
    // The shown string is moved away here, so the label and the scroll must have used it already.
    // The scroll passed on is the one that shifted the label, which keeps the marks over their
    // chars.
    detail::Marcas marcas{.shown = std::move(shown),
                          .caret = state.editor.cursor.col,
                          .sel_start = sel_start,
                          .sel_end = sel_end,
                          .scroll = scroll,
                          .show_caret = palette.show_caret,
                          .caret_color = palette.caret,
                          .selection = palette.selection};
    // The painter receives the width cell along with the marks and fills it when it paints, so the
    // width is recorded only for a focused field.
    box.raro().over_painter =
        std::make_shared<const quorvel_compositor::PainterFn>(detail::pintor_marcas(state.box_width, std::move(marcas)));
  }

  bl::Style frame_style;
  frame_style.size = {bl::Dimension::percent(100), bl::Dimension::length(palette.height)};
  // This padding leaves the frame's own colour visible around the box, and that is the border. An
  // unbordered field keeps the padding but paints it in the background colour, so its text sits at
  // the same place.
  const auto w = bl::LengthPercentage::length(ring);
  frame_style.padding = {w, w, w, w};
  std::vector<View<Msg>> frame_children;
  frame_children.push_back(std::move(box));
  View<Msg> frame = View<Msg>(std::move(frame_style))
                        .background(frame_color)
                        .radius(palette.radius)
                        .cursor(quorvel_compositor::Cursor::Text)
                        .children(std::move(frame_children))
                        .semantics_with([&](quorvel_compositor::SemanticsSpec& s) {
                          s.role = quorvel_compositor::Role::TextInput;
                          // A masked field's text never reaches the accessibility tree.
                          s.value = std::make_shared<const std::string>(state.masked ? std::string() : text);
                          // The placeholder is offered as a description, not as a value, and only
                          // while the field is empty, so a reader does not take it for typed text.
                          s.description = std::make_shared<const std::string>(empty ? std::string(placeholder)
                                                                                    : std::string());
                          if (focused) s.focused = true;
                          // Keys typed into it stay out of the runtime's key trace.
                          if (state.masked) s.masked = true;
                        });
  if (palette.depth) {
    // The sum is done in int, so it cannot wrap at 8 bits before the cap: the default gives 44 +
    // 16 = 60 when focused, and 250 would stop at 255.
    const int alpha = std::min(255, palette.shadow_alpha + (focused ? 16 : 0));
    frame = std::move(frame).shadow({.color = {0, 0, 0, static_cast<float>(alpha) / 255.0f},
                                     .blur = palette.shadow_blur * (focused ? 1.5 : 1.0),
                                     .offset = {0, palette.shadow_dy},
                                     .spread = -1});
  }
  // The handlers go on the frame rather than the box, so the ring around the box takes presses
  // too.
  detail::poner_accion(frame, action);
  return frame;
}
}  // namespace quorvel_widget_text_input
