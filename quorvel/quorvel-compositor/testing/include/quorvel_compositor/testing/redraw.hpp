#pragma once

// Benchmark support: a view redrawn frame after frame as the runtime does it, mounted against the
// previous frame and laid out with its layout nodes kept, then painted into a scene.

#include <optional>
#include <utility>

#include "platform/vector/scene.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_compositor/render/rango.hpp"
#include "quorvel_layout/layout_tree.hpp"
#include "quorvel_text/typesetter.hpp"

namespace quorvel_compositor::testing {
template <class Msg>
struct RetainedRedraw {
  quorvel_text::Typesetter typesetter;
  quorvel_layout::LayoutTree tree;
  std::optional<render::retenido::RetainedLayout> retained;
  std::optional<Mounted<Msg>> mounted;
  std::optional<quorvel_layout::ComputedLayout> layout;

  /// The next frame of `view` in a window of `width` × `height`, painted into `scene`.
  void paint(platform::vector::Scene& scene, View<Msg> view, float width, float height) {
    auto [m, r, recycled] =
        render::montaje::mount_incremental_reciclando(tree, std::move(view), std::move(retained), std::move(mounted));
    mounted = std::move(m);
    retained = std::move(r);
    const render::medicion::LeafMeasure measure(*mounted, typesetter);
    layout = std::move(
        *tree.compute_with_measure_reciclando(mounted->root, width, height, measure.function(), std::move(layout)));
    scene.reset();
    platform::vector::geom::Affine t;
    render::rango::paint_range(scene, *mounted, *layout, typesetter, {}, {}, 0, mounted->nodes.size(), t);
  }
};
}  // namespace quorvel_compositor::testing
