/*
 * Parses the input as SVG path text and puts each accepted path through bounding box, dashing and
 * stroking, with the dashed path as the stroke's source.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/geom/stroke.hpp"
#include "platform/vector/geom/svg_path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = platform::vector::geom::parse_svg_path({reinterpret_cast<const char*>(data), size});
  // Rejected text is an ordinary outcome, not a finding.
  if (!path) return 0;
  // Whatever parses must survive the geometry built on it.
  (void)path->bounding_box();
  platform::vector::geom::StrokeStyle style;
  style.width = 2;
  style.dash = {{3, 1}, 0.5};
  const auto dashed = platform::vector::geom::dash(*path, style.dash, 0.5);
  (void)platform::vector::geom::stroke_outline(dashed, style, 0.5);
  return 0;
}
