#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/boxlayout/style.hpp"
#include "platform/vector/blend.hpp"
#include "platform/vector/brush.hpp"
#include "platform/vector/geom/affine.hpp"
#include "quorvel_compositor/animaciones.hpp"
#include "quorvel_compositor/render/efectos.hpp"
#include "quorvel_compositor/semantics.hpp"
#include "quorvel_compositor/texto_vista.hpp"
#include "quorvel_compositor/view_types.hpp"
#include "quorvel_wire_escena/accesible.hpp"

namespace quorvel_compositor {
using Style = platform::boxlayout::Style;
using semantics::Role;
using semantics::SemanticsSpec;

template <class Msg>
class View;

/// The identity of a memoised subtree: its key and the hash of what its content depends on.
struct MemoKey {
  std::uint64_t key = 0;
  std::uint64_t content_hash = 0;
  friend bool operator==(const MemoKey&, const MemoKey&) = default;
};

/// A memoised subtree: its identity and the builder of its view.
template <class Msg>
struct MemoNode : MemoKey {
  std::shared_ptr<const std::function<View<Msg>()>> builder;
};

/// Fields every node has inline, shared by views and mounted nodes.
template <class Msg>
struct NodeFields {
  std::optional<TextSpec> text;
  std::optional<Msg> on_click;
  /// Alpha of the layer the node and its subtree are painted into, clamped to 0..1.
  std::optional<float> opacity;
  std::optional<SemanticsSpec> semantics;
  double radius = 0;
  Painter painter;
  std::optional<Color> background;
  /// Fill while hovered; its presence makes the node a hover target.
  std::optional<Color> hover_background;
  bool over = false;
  bool clip = false;
};

/// Rarely used fields that a mounted node keeps as they are.
template <class Msg>
struct RareFields {
  /// Top-left, top-right, bottom-right, bottom-left; replace `radius` when present.
  std::optional<std::array<double, 4>> corner_radii;
  std::optional<BoxShadow> shadow;
  std::optional<Border> border;
  std::optional<std::uint64_t> drag_id;
  std::optional<std::uint64_t> focus_key;
  std::optional<std::uint64_t> selectable;
  /// A click on the selectable text that selects nothing selects all of it.
  bool select_whole_on_click = false;
  std::optional<std::uint64_t> geometry_key;
  std::optional<platform::vector::geom::Affine> transform;
  std::optional<std::array<double, 2>> translate_fraction;
  std::optional<TransformOrigin> transform_origin;
  std::optional<std::uint64_t> repaint_boundary;
  std::optional<platform::vector::Gradient> gradient;
  bool gradient_absolute = false;
  std::optional<platform::vector::ImageBrush> image;
  /// 0 contain, 1 cover, 2 fill, 3 unscaled and centred; 4 unset (contain).
  std::uint8_t image_fit = 4;
  std::optional<platform::vector::ImageBrush> mask;
  std::vector<std::pair<platform::vector::ImageBrush, MaskCompose>> masks;
  std::optional<MaskPlacement> mask_placement;
  std::vector<FilterOp> filters;
  GpuPainter gpu_painter;
  std::optional<float> backdrop_blur;
  std::optional<platform::vector::BlendMode> blend;
  /// Top, right, bottom, left.
  std::optional<std::array<float, 4>> clip_inset;
  std::optional<ClipEllipse> clip_ellipse;
  /// Points as x pixels, x percent, y pixels, y percent.
  std::optional<std::vector<std::array<float, 4>>> clip_polygon;
  std::uint8_t clip_polygon_fill = 0;
  /// SVG path data.
  std::optional<std::string> clip_path;
  std::uint8_t clip_path_fill = 0;
  std::optional<std::array<float, 4>> clip_box_inset;
  std::optional<Sticky> sticky;
  std::optional<std::string> tooltip;
  Cursor cursor = Cursor::Unset;
  Painter over_painter;
  std::optional<Msg> on_right_click;
  std::optional<Msg> on_middle_click;
  std::optional<Msg> on_hover;
  std::optional<Msg> on_pointer_enter;
  std::optional<Msg> on_pointer_leave;
  std::optional<Msg> on_double_tap;
  std::optional<Msg> on_long_press;
  bool double_tap_exclusive = false;
  /// Point relative to the node's top-left corner, then the node's size.
  Handler<Msg, float, float, float, float> on_click_at;
  Handler<Msg, float, float, float, float> on_press_at;
  Handler<Msg, float, float, float, float> on_right_click_at;
  /// Point in window coordinates; preferred over `on_right_click_at` when both are set.
  Handler<Msg, float, float, float, float> on_right_click_window;
  Handler<Msg, float, float, float, float> on_double_tap_at;
  Handler<Msg, float, float, float, float> on_long_press_at;
  Handler<Msg, float, float, float, float> on_pointer_move_at;
  /// Movement since the previous event.
  Handler<Msg, DragPhase, float, float> draggable;
  /// Movement, then the node-relative press point.
  Handler<Msg, DragPhase, float, float, float, float> draggable_at;
  /// Movement, then the release velocity (zero while moving).
  Handler<Msg, DragPhase, float, float, float, float> draggable_velocity;
  std::shared_ptr<const CargaArrastre> drag_payload;
  /// Called with the dragged node's `drag_id`.
  Handler<Msg, std::uint64_t> on_drop;
  std::optional<Color> drop_background;
  Handler<Msg, float, float> on_scroll;
  /// Consumes part of a scroll and answers with the rest for enclosing scrollers.
  std::shared_ptr<const std::function<std::tuple<std::optional<Msg>, float, float>(float, float)>>
      on_scroll_rest;
  /// Scale factor since the previous event and the pointer in window coordinates.
  Handler<Msg, GesturePhase, float, float, float> on_scale;
  /// Angle in radians since the previous event and the pointer in window coordinates.
  Handler<Msg, GesturePhase, float, float, float> on_rotate;
  std::shared_ptr<const quorvel_wire_escena::accesible::ArbolAccesible> a11y_tree;
  /// Called with a grafted accessibility node's index.
  Handler<Msg, std::uint32_t> a11y_action;
  std::optional<AnimSpec> anim;
  std::optional<SizeAnimSpec> size_anim;
  std::optional<HeroSpec> hero;
  std::optional<RippleSpec> ripple;
};

/// The rarely used fields of a view, allocated the first time a builder sets one.
template <class Msg>
struct ViewRare : RareFields<Msg> {
  std::optional<MemoNode<Msg>> memo;
  /// Builds the node's children from the size it received.
  std::shared_ptr<const std::function<View<Msg>(Constraints)>> layout_builder;
  std::optional<IntrinsicSize> intrinsic_size;
};

/// The fields of a view.
template <class Msg>
struct ViewFields : NodeFields<Msg> {
  Style style;
  std::vector<View<Msg>> children;
  std::unique_ptr<ViewRare<Msg>> rare;

  ViewFields() = default;
  ViewFields(ViewFields&&) noexcept = default;
  ViewFields& operator=(ViewFields&&) noexcept = default;
  /// Copies share every closure; only the data is duplicated.
  ViewFields(const ViewFields& other)
      : NodeFields<Msg>(other),
        style(other.style),
        children(other.children),
        rare(other.rare ? std::make_unique<ViewRare<Msg>>(*other.rare) : nullptr) {}
  ViewFields& operator=(const ViewFields& other) {
    if (this != &other) *this = ViewFields(other);
    return *this;
  }
};

/// A declarative node of a window. Builders take the view by value and return it, for chaining:
/// `View<Msg>{}.text("Hola", 14, negro).on_click(msg)`. The fields are under `fields`.
template <class Msg>
class View {
 public:
  using Message = Msg;
  ViewFields<Msg> fields;

  View() = default;
  explicit View(Style style) { fields.style = std::move(style); }

  /// The rare part, allocated with every field at its default the first time.
  ViewRare<Msg>& raro() {
    if (!fields.rare) fields.rare = std::make_unique<ViewRare<Msg>>();
    return *fields.rare;
  }

  View text(std::string text, float size, Color color) && {
    return std::move(*this).text_aligned(std::move(text), size, color, TextAlign::Centre);
  }
  View text_aligned(std::string text, float size, Color color, TextAlign align) && {
    TextSpec ts;
    ts.text = std::move(text);
    ts.size = size;
    ts.color = color;
    ts.align = align;
    fields.text = std::move(ts);
    return std::move(*this);
  }
  /// Cuts a text to `n` lines (at least one) ending in "…"; nothing without a text.
  View ellipsis(std::uint64_t n) && {
    if (fields.text) {
      fields.text->max_lines = n < 1 ? 1 : n;
      fields.text->ellipsis = true;
    }
    return std::move(*this);
  }
  /// Changes the text, when there is one.
  template <class F>
  View text_with(F&& change) && {
    if (fields.text) std::forward<F>(change)(*fields.text);
    return std::move(*this);
  }
  View style(Style style) && { return set(fields.style, std::move(style)); }
  View children(std::vector<View> children) && { return set(fields.children, std::move(children)); }
  View on_click(Msg msg) && { return set(fields.on_click, std::move(msg)); }
  View opacity(float alpha) && { return set(fields.opacity, alpha); }
  View radius(double r) && { return set(fields.radius, r); }
  View background(Color c) && { return set(fields.background, c); }
  View hover_background(Color c) && { return set(fields.hover_background, c); }
  View over(bool on) && { return set(fields.over, on); }
  View clip(bool on) && { return set(fields.clip, on); }
  template <class F>
  View paint_with(F&& painter) && {
    return set(fields.painter, std::make_shared<const PainterFn>(std::forward<F>(painter)));
  }

  View aria_label(std::string label) && {
    sem().label = std::make_shared<const std::string>(std::move(label));
    return std::move(*this);
  }
  View aria_pressed(bool pressed) && {
    sem().pressed = pressed;
    return std::move(*this);
  }
  View role(Role role) && {
    sem().role = role;
    return std::move(*this);
  }
  /// Changes the accessibility description, created empty when absent.
  template <class F>
  View semantics_with(F&& change) && {
    std::forward<F>(change)(sem());
    return std::move(*this);
  }

  View border(Color color, double width) && { return set(raro().border, Border{color, width}); }
  View shadow(BoxShadow shadow) && { return set(raro().shadow, shadow); }
  View cursor(Cursor cursor) && { return set(raro().cursor, cursor); }
  View tooltip(std::string text) && { return set(raro().tooltip, std::move(text)); }
  View drag_id(std::uint64_t id) && { return set(raro().drag_id, id); }
  View focus_key(std::uint64_t key) && { return set(raro().focus_key, key); }
  View geometry_key(std::uint64_t key) && { return set(raro().geometry_key, key); }
  /// The text can be selected with the pointer, under `key`; with `whole`, a click that selects
  /// nothing selects all of it.
  View selectable(std::uint64_t key, bool whole = false) && {
    raro().selectable = key;
    raro().select_whole_on_click = whole;
    return std::move(*this);
  }
  View intrinsic_size(IntrinsicSize size) && { return set(raro().intrinsic_size, size); }
  View on_right_click(Msg msg) && { return set(raro().on_right_click, std::move(msg)); }
  View on_hover(Msg msg) && { return set(raro().on_hover, std::move(msg)); }

  template <class F>
  View on_click_at(F&& f) && {
    return set(raro().on_click_at, shared<float, float, float, float>(std::forward<F>(f)));
  }
  template <class F>
  View on_pointer_move_at(F&& f) && {
    return set(raro().on_pointer_move_at, shared<float, float, float, float>(std::forward<F>(f)));
  }
  template <class F>
  View draggable_at(F&& f) && {
    return set(raro().draggable_at, shared<DragPhase, float, float, float, float>(std::forward<F>(f)));
  }
  template <class F>
  View on_scroll(F&& f) && {
    return set(raro().on_scroll, shared<float, float>(std::forward<F>(f)));
  }
  template <class F>
  View on_drop(F&& f) && {
    return set(raro().on_drop, shared<std::uint64_t>(std::forward<F>(f)));
  }
  /// The node's children are built by `builder` from the size the node receives.
  template <class F>
  View layout_builder(F&& builder) && {
    return set(raro().layout_builder,
               std::make_shared<const std::function<View(Constraints)>>(std::forward<F>(builder)));
  }
  /// The subtree built by `builder` is kept while `key` and `content_hash` stay the same.
  template <class F>
  View memo(std::uint64_t key, std::uint64_t content_hash, F&& builder) && {
    MemoNode<Msg> node;
    node.key = key;
    node.content_hash = content_hash;
    node.builder = std::make_shared<const std::function<View()>>(std::forward<F>(builder));
    return set(raro().memo, std::move(node));
  }
  /// Changes the rare part directly, for the fields without a builder of their own.
  template <class F>
  View rare_with(F&& change) && {
    std::forward<F>(change)(raro());
    return std::move(*this);
  }

 private:
  template <class T, class V>
  View set(T& field, V&& value) {
    field = std::forward<V>(value);
    return std::move(*this);
  }
  SemanticsSpec& sem() {
    if (!fields.semantics) fields.semantics.emplace();
    return *fields.semantics;
  }
  template <class... Args, class F>
  static Handler<Msg, Args...> shared(F&& f) {
    return std::make_shared<const std::function<std::optional<Msg>(Args...)>>(std::forward<F>(f));
  }
};
}  // namespace quorvel_compositor
