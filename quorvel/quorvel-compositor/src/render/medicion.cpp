/*
 * Measures leaf nodes for the layout engine. LeafMeasure::operator() looks the node up among the
 * texts first and then among the intrinsic sizes, so a node found in both is measured as text, and
 * one found in neither takes no space. Text is really laid out under a width limit to learn its
 * size, while an intrinsic size is scaled to the width it is given.
 */
#include "quorvel_compositor/render/medicion.hpp"

#include <algorithm>

#include "quorvel_text/typesetter.hpp"

namespace quorvel_compositor::render::medicion {
bl::Size<float> measure_text_node(quorvel_text::Typesetter& typesetter, const TextMeasure& m,
                                  std::optional<float> known_width, bl::AvailableSpace available) {
  std::optional<float> max_width;
  if (m.no_wrap) {
    max_width = std::nullopt;
  } else if (known_width) {
    // The same one-pixel slack that paint_text allows when it lays the text out; with a different
    // limit the painted lines could break elsewhere than the measured ones.
    max_width = *known_width + 1;
  } else if (available.is_definite()) {
    max_width = available.value;
  } else if (available.kind == bl::AvailableSpace::Kind::MinContent) {
    max_width = 0;
  }
  quorvel_text::Layout layout =
      m.spans && !m.spans->empty()
          ? typesetter.layout_spans(m.text, quorvel_text::RunBrush{}, *m.spans, max_width, m)
          : typesetter.layout_clamped(m.text, max_width, m);
  const float width = max_width ? layout.width() : layout.full_width();
  return {width, layout.height()};
}

bl::Size<float> measure_intrinsic(IntrinsicSize size, bl::Size<std::optional<float>> known,
                                  bl::AvailableSpace available) {
  const float iw = std::max(size.w, 0.0f);
  const float ih = std::max(size.h, 0.0f);
  float width = 0;
  if (known.width) {
    width = *known.width;
  } else if (available.is_definite()) {
    width = std::max(std::min(available.value, iw), 0.0f);
  } else if (available.kind == bl::AvailableSpace::Kind::MaxContent) {
    width = iw;
  }
  float height = ih;
  if (known.height) {
    height = *known.height;
  } else if (iw > 0 && ih > 0) {
    // Keeps the proportions: an intrinsic 200×100 offered 50 gives 50 wide and 100 * 50 / 200 = 25
    // high. Under MinContent the width stays 0, so the height becomes 0 too unless it is known.
    height = ih * width / iw;
  }
  return {width, height};
}

bl::Measured LeafMeasure::operator()(LayoutNodeId node, bl::Size<std::optional<float>> known,
                                     bl::Size<bl::AvailableSpace> available) const {
  if (const TextMeasure* text = texts_.find(node)) {
    return {measure_text_node(typesetter_, *text, known.width, available.width), !text->text.empty()};
  }
  if (const IntrinsicSize* size = intrinsics_.find(node))
    return measure_intrinsic(*size, known, available.width);
  return bl::Size<float>{0, 0};
}
}  // namespace quorvel_compositor::render::medicion
