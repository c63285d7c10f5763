#pragma once

#include <optional>

#include "platform/boxlayout/tree.hpp"
#include "quorvel_compositor/mounted.hpp"

namespace quorvel_text {
class Typesetter;
}

namespace quorvel_compositor::render::medicion {
namespace bl = platform::boxlayout;

/// The content size of a text: wrapped at the known width plus 1 or the available width, or
/// unwrapped for `no_wrap` and max-content.
bl::Size<float> measure_text_node(quorvel_text::Typesetter& typesetter, const TextMeasure& text,
                                  std::optional<float> known_width, bl::AvailableSpace available_width);

/// The content size of a leaf with an intrinsic size, its aspect ratio kept.
bl::Size<float> measure_intrinsic(IntrinsicSize size, bl::Size<std::optional<float>> known,
                                  bl::AvailableSpace available_width);

/// The leaf measure function of every layout pass over a mounted tree: text leaves through the
/// typesetter, leaves with an intrinsic size by that size, every other leaf as empty content.
/// It borrows the tables and the typesetter for as long as it lives.
class LeafMeasure {
 public:
  LeafMeasure(const quorvel_layout::NodeMap<TextMeasure>& texts,
              const quorvel_layout::NodeMap<IntrinsicSize>& intrinsics, quorvel_text::Typesetter& typesetter)
      : texts_(texts), intrinsics_(intrinsics), typesetter_(typesetter) {}
  template <class Msg>
  LeafMeasure(const Mounted<Msg>& mounted, quorvel_text::Typesetter& typesetter)
      : LeafMeasure(mounted.text_measures, mounted.intrinsic_sizes, typesetter) {}

  /// Text that is not empty lies on line boxes.
  bl::Measured operator()(LayoutNodeId node, bl::Size<std::optional<float>> known,
                          bl::Size<bl::AvailableSpace> available) const;

  /// The engine's form of this function; it refers to this object, which must outlive it.
  bl::MeasureFunction function() const {
    return [this](LayoutNodeId node, bl::Size<std::optional<float>> known,
                  bl::Size<bl::AvailableSpace> available) { return (*this)(node, known, available); };
  }

 private:
  const quorvel_layout::NodeMap<TextMeasure>& texts_;
  const quorvel_layout::NodeMap<IntrinsicSize>& intrinsics_;
  quorvel_text::Typesetter& typesetter_;
};
}  // namespace quorvel_compositor::render::medicion
