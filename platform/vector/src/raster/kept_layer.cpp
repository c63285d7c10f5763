#include "kept_layer.hpp"

#include <cmath>
#include <cstring>
#include <optional>

namespace platform::vector::raster {
namespace {
// The whole-pixel distance from a to b, when the two differ by one.
std::optional<int> whole(double a, double b) {
  const double d = b - a;
  if (!std::isfinite(d) || d != std::round(d) || std::fabs(d) > 1 << 20) return std::nullopt;
  return static_cast<int>(d);
}

// `box` less `inner` (a part of it), as up to four rectangles: the rows above and below, then the
// sides of the rows between.
std::vector<PixelBox> difference(const PixelBox& box, const PixelBox& inner) {
  std::vector<PixelBox> out;
  auto add = [&](PixelBox r) {
    if (!r.empty()) out.push_back(r);
  };
  add({box.x0, box.y0, box.x1, inner.y0});
  add({box.x0, inner.y1, box.x1, box.y1});
  add({box.x0, inner.y0, inner.x0, inner.y1});
  add({inner.x1, inner.y0, box.x1, inner.y1});
  return out;
}
}  // namespace

const PixelBlock& KeptLayer::block(int width, int height) {
  if (block_.width != width || block_.height != height) {
    block_.width = width;
    block_.height = height;
    block_.px.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    valid_ = false;
  }
  return block_;
}

std::vector<PixelBox> KeptLayer::update(std::uint64_t key, const geom::Affine& place, const PixelBox& box) {
  const PixelBox was = box_;
  const bool same_drawing = valid_ && key_ == key && place.a == place_.a && place.b == place_.b &&
                            place.c == place_.c && place.d == place_.d;
  const auto dx = whole(place_.e, place.e);
  const auto dy = whole(place_.f, place.f);
  valid_ = !box.empty();
  key_ = key;
  place_ = place;
  box_ = box;
  if (box.empty()) return {};
  if (!same_drawing || !dx || !dy) return {box};
  const PixelBox kept = PixelBox{was.x0 + *dx, was.y0 + *dy, was.x1 + *dx, was.y1 + *dy}.intersect(box);
  if (kept.empty()) return {box};
  shift(kept, *dx, *dy);
  return difference(box, kept);
}

void KeptLayer::shift(const PixelBox& kept, int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  const auto n = static_cast<std::size_t>(kept.x1 - kept.x0) * sizeof(std::uint32_t);
  auto row = [&](int y) {
    std::uint32_t* to = block_.px.data() + static_cast<std::ptrdiff_t>(y) * block_.width + kept.x0;
    std::memmove(to, to - static_cast<std::ptrdiff_t>(dy) * block_.width - dx, n);
  };
  // Rows move towards dy: walk from the far end so none is read after it is overwritten.
  if (dy > 0) {
    for (int y = kept.y1 - 1; y >= kept.y0; --y) row(y);
  } else {
    for (int y = kept.y0; y < kept.y1; ++y) row(y);
  }
}
}  // namespace platform::vector::raster
