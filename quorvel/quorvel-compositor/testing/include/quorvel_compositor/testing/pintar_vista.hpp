#pragma once

// Test support for the libraries that build views: a view mounted, laid out and painted the way a
// frame does it (the main pass, then the over painters on top), and the CPU rasteriser's pixels.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vector/rasteriser.hpp"
#include "platform/vector/scene.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/capas.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_compositor/render/rango.hpp"
#include "quorvel_layout/layout_tree.hpp"
#include "quorvel_text/typesetter.hpp"

namespace quorvel_compositor::testing {
/// A mounted view and its layout in a window of the given size.
template <class Msg>
struct MountedView {
  std::unique_ptr<quorvel_layout::LayoutTree> tree = std::make_unique<quorvel_layout::LayoutTree>();
  Mounted<Msg> mounted;
  quorvel_layout::ComputedLayout layout;

  const MountedNode<Msg>& node(std::size_t i) const { return mounted.nodes.at(i); }
  /// The laid-out rectangle of arena node `i` (a zero rectangle when it has none).
  quorvel_layout::Rect rect(std::size_t i) const {
    return layout.get(mounted.nodes.at(i).layout_node).value_or(quorvel_layout::Rect{});
  }
};

/// Mounts `view` and lays it out at `width` × `height`, texts measured with `typesetter`.
template <class Msg>
MountedView<Msg> mount_view(View<Msg> view, float width, float height, quorvel_text::Typesetter& typesetter) {
  MountedView<Msg> out;
  out.mounted = render::montaje::mount(*out.tree, std::move(view));
  const render::medicion::LeafMeasure measure(out.mounted, typesetter);
  auto layout =
      out.tree->compute_with_measure_reciclando(out.mounted.root, width, height, measure.function(), std::nullopt);
  EXPECT_TRUE(layout.has_value());
  if (layout) out.layout = std::move(*layout);
  return out;
}

/// The scene of a frame: every node, then the over painters above it.
template <class Msg>
platform::vector::Scene paint_view(const MountedView<Msg>& view, quorvel_text::Typesetter& typesetter,
                                   std::optional<std::size_t> hovered = std::nullopt) {
  platform::vector::Scene scene;
  platform::vector::geom::Affine t;
  render::rango::paint_range(scene, view.mounted, view.layout, typesetter, hovered, std::nullopt, 0,
                             view.mounted.nodes.size(), t);
  render::capas::paint_over_at(scene, view.mounted, view.layout, typesetter, 0, 0);
  return scene;
}

/// Premultiplied RGBA pixels of a scene.
struct RenderedPixels {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t o = (static_cast<std::size_t>(y) * width + x) * 4;
    return {data.at(o), data.at(o + 1), data.at(o + 2), data.at(o + 3)};
  }
};

/// The CPU rasteriser's pixels of `scene` over `base`.
inline RenderedPixels render_pixels(const platform::vector::Scene& scene, std::uint32_t width, std::uint32_t height,
                                    platform::vector::Color base = {0, 0, 0, 0}) {
  static auto rasteriser = platform::vector::make_rasteriser();
  RenderedPixels out;
  out.width = width;
  out.height = height;
  EXPECT_TRUE(rasteriser.has_value());
  if (!rasteriser) return out;
  auto pixels = (*rasteriser)->render(scene, width, height, base);
  EXPECT_TRUE(pixels.has_value());
  if (pixels) out.data.assign(pixels->begin(), pixels->end());
  return out;
}
}  // namespace quorvel_compositor::testing
