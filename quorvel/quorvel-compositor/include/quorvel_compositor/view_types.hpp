#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vector/color.hpp"
#include "platform/vector/scene.hpp"
#include "platform/window/cursor.hpp"

namespace quorvel_text {
class Typesetter;
}

namespace quorvel_compositor {
using Color = platform::vector::Color;

/// The rectangle handed to painters: the node's laid-out rectangle in window pixels.
struct PaintRect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  friend bool operator==(const PaintRect&, const PaintRect&) = default;
};

/// Custom drawing into the scene, given the typesetter and the node's rectangle.
using PainterFn = std::function<void(platform::vector::Scene&, quorvel_text::Typesetter&, PaintRect)>;
using Painter = std::shared_ptr<const PainterFn>;

/// A shared handler that may answer with a message.
template <class Msg, class... Args>
using Handler = std::shared_ptr<const std::function<std::optional<Msg>(Args...)>>;

/// Phase of a pointer drag: every movement, then once at release.
enum class DragPhase : std::uint8_t { Move, End };

/// Phase of a pinch or rotation gesture; `End` also when the platform cancels it.
enum class GesturePhase : std::uint8_t { Start, Change, End };

/// Pointer cursor shapes; `Unset` shows the default.
using Cursor = platform::window::Cursor;

/// What follows the pointer while something dragged from a node moves.
struct CargaArrastre {
  /// Text of the drag ghost.
  std::string etiqueta;
  std::vector<std::string> datos;
  /// Number of dragged items; shown as a badge above 1.
  std::uint64_t cuantos = 0;
};

/// The size offered to a layout builder.
struct Constraints {
  float width = 0;
  float height = 0;
  friend bool operator==(const Constraints&, const Constraints&) = default;
};

/// The size a leaf measures as, its aspect ratio kept.
struct IntrinsicSize {
  float w = 0;
  float h = 0;
  friend bool operator==(const IntrinsicSize&, const IntrinsicSize&) = default;
};

/// A blurred rounded rectangle under the node, grown by `spread` and shifted by `offset`.
struct BoxShadow {
  Color color;
  /// Standard deviation of the blur.
  double blur = 0;
  std::array<double, 2> offset{};
  double spread = 0;
  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

/// Stroke of the node's rounded rectangle, inset by half the width.
struct Border {
  Color color;
  double width = 0;
  friend bool operator==(const Border&, const Border&) = default;
};

/// The point a transform applies about: an offset in pixels plus a fraction of the size.
struct TransformOrigin {
  std::array<double, 2> offset{};
  std::array<double, 2> fraction{0.5, 0.5};
  friend bool operator==(const TransformOrigin&, const TransformOrigin&) = default;
};

/// A length in pixels plus a percentage of the reference box.
struct PixelsPercent {
  float px = 0;
  float percent = 0;
  friend bool operator==(const PixelsPercent&, const PixelsPercent&) = default;
};

struct ClipEllipse {
  PixelsPercent cx, cy, rx, ry;
  friend bool operator==(const ClipEllipse&, const ClipEllipse&) = default;
};

/// Sticky offsets against the nearest clipping ancestor.
struct Sticky {
  std::optional<float> top, right, bottom, left;
  friend bool operator==(const Sticky&, const Sticky&) = default;
};
}  // namespace quorvel_compositor
