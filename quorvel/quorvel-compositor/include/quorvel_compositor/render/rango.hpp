#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/vector/scene.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/informe_capas.hpp"
#include "quorvel_compositor/render/pintado.hpp"
#include "quorvel_layout/layout_tree.hpp"
#include "quorvel_text/typesetter.hpp"

namespace quorvel_compositor::render::rango {
namespace geom = platform::vector::geom;
namespace vec = platform::vector;

/// Most clip layers open at once; deeper clipping nodes do not clip.
inline constexpr std::size_t kMaxClips = 3;

namespace detalle {
/// The sticky offset of a node at `r` inside viewport `v`.
geom::Vec2 sticky_offset(const Sticky& sticky, const quorvel_layout::Rect& v, const quorvel_layout::Rect& r);
/// Draws the node's text inside (x, y, w, h) under `transform`.
void paint_text(vec::Scene& scene, quorvel_text::Typesetter& typesetter, const TextSpec& text,
                const quorvel_layout::Rect& r, const geom::Affine& transform);
/// The image's placement inside the node rectangle for `fit`.
geom::Affine image_transform(const vec::ImageData& image, std::uint8_t fit, const quorvel_layout::Rect& r);
/// The clip shapes of a clipping node, measured from its clip box.
struct ClipShapes {
  const std::optional<std::array<float, 4>>& clip_box_inset;
  const std::optional<std::string>& clip_path;
  std::uint8_t clip_path_fill;
  const std::optional<std::vector<std::array<float, 4>>>& clip_polygon;
  std::uint8_t clip_polygon_fill;
  const std::optional<ClipEllipse>& clip_ellipse;
  const std::optional<std::array<float, 4>>& clip_inset;
};
/// The shape and fill rule the node's descendants are clipped to; none when the path does not parse.
std::optional<std::pair<vec::Shape, vec::Fill>> clip_shape(const ClipShapes& shapes, const quorvel_layout::Rect& r);
/// Draws the box shadow or a drop shadow of a node.
void paint_shadow(vec::Scene& scene, const geom::Affine& transform, const quorvel_layout::Rect& r, const Color& color,
                  double blur, std::array<double, 2> offset, double spread, double radius);
}  // namespace detalle

/// Paints the nodes [start, end) of the arena into `scene`, starting from `transform` (left in an
/// unspecified state). Over subtrees met after the first node are skipped.
template <class Msg>
void paint_range(vec::Scene& scene, const Mounted<Msg>& mounted, const quorvel_layout::ComputedLayout& layout,
                 quorvel_text::Typesetter& typesetter, std::optional<std::size_t> hovered,
                 std::optional<std::size_t> drop_target, std::size_t start, std::size_t end, geom::Affine& transform) {
  struct Mask {
    vec::ImageBrush first;
    const std::vector<std::pair<vec::ImageBrush, MaskCompose>>* further;
    geom::Rect rect;
    geom::Affine transform;
    const std::optional<MaskPlacement>* placement;
  };
  struct LayerEntry {
    std::size_t end;
    std::optional<Mask> mask;
    bool clip;
  };
  struct TransformEntry {
    std::size_t end;
    geom::Affine saved;
  };
  struct ViewportEntry {
    std::size_t end;
    quorvel_layout::Rect rect;
  };

  const auto& nodes = mounted.nodes;
  const geom::Affine base = transform;
  geom::Affine& t = transform;
  std::vector<LayerEntry> layers;
  std::vector<TransformEntry> transforms;
  std::vector<ViewportEntry> viewports;
  std::size_t clips = 0;
  const std::size_t limit = medicion::max_capas();
  const bool probe = medicion::sonda_capas_activa();
  std::size_t peak = 0;
  std::size_t images_drawn = 0;
  std::size_t image_nodes = 0;
  pintado::MaskBudget budget;

  const auto close_top = [&] {
    LayerEntry entry = std::move(layers.back());
    layers.pop_back();
    if (entry.mask) {
      pintado::paint_mask_close(scene, entry.mask->first, *entry.mask->further, entry.mask->rect,
                                entry.mask->transform, *entry.mask->placement, budget);
    }
    scene.pop_layer();
    if (entry.clip) clips -= 1;
  };

  std::size_t j = start;
  while (j < end) {
    while (!layers.empty() && layers.back().end <= j) close_top();
    while (!transforms.empty() && transforms.back().end <= j) {
      t = transforms.back().saved;
      transforms.pop_back();
    }
    while (!viewports.empty() && viewports.back().end <= j) viewports.pop_back();

    const MountedNode<Msg>& n = nodes[j];
    if (j != start && n.over) {
      j = std::max(j + 1, n.subtree_end);
      continue;
    }
    const std::optional<quorvel_layout::Rect> found = layout.get(n.layout_node);
    if (!found) {
      ++j;
      continue;
    }
    const quorvel_layout::Rect r = *found;
    const double x = r.x, y = r.y, w = r.w, h = r.h;
    const geom::Rect box{x, y, x + w, y + h};

    if (n.underlay) scene.append(*n.underlay, t);
    if (n.sticky) {
      constexpr float kMax = 3.4028235e38f;
      const quorvel_layout::Rect v = viewports.empty() ? quorvel_layout::Rect{0, 0, kMax, kMax} : viewports.back().rect;
      const geom::Vec2 d = detalle::sticky_offset(*n.sticky, v, r);
      if (d.x != 0 || d.y != 0) {
        transforms.push_back({n.subtree_end, t});
        t = t * geom::Affine::translate(d);
      }
    }
    if (n.clip) viewports.push_back({n.subtree_end, r});
    if (const auto nt = pintado::resolve_node_transform(n.transform, n.translate_fraction, n.transform_origin, box)) {
      transforms.push_back({n.subtree_end, t});
      t = t * *nt;
    }
    if (n.blend && layers.size() < limit) {
      scene.push_layer(*n.blend, 1, t, box);
      layers.push_back({n.subtree_end, std::nullopt, false});
    }
    if (n.opacity && layers.size() < limit) {
      scene.push_layer(vec::BlendMode{}, std::clamp(*n.opacity, 0.0f, 1.0f), t, box);
      layers.push_back({n.subtree_end, std::nullopt, false});
    }
    if (n.mask) {
      scene.push_layer(vec::BlendMode{}, 1, t, box);
      layers.push_back({n.subtree_end, Mask{*n.mask, &n.masks, box, t, &n.mask_placement}, false});
    }
    if (n.shadow && n.shadow->color.a > 0 && w > 0 && h > 0) {
      detalle::paint_shadow(scene, t, r, n.shadow->color, n.shadow->blur, n.shadow->offset, n.shadow->spread,
                            n.radius);
    }
    for (auto it = n.filters.rbegin(); it != n.filters.rend(); ++it) {
      const auto* drop = std::get_if<FilterDropShadow>(&*it);
      if (drop && drop->color.a > 0 && w > 0 && h > 0) {
        detalle::paint_shadow(scene, t, r, drop->color, drop->sigma, drop->offset, drop->spread, n.radius);
      }
    }

    const geom::RoundedRect rr = geometria::node_rrect(x, y, x + w, y + h, n.radius, n.corner_radii, 0);
    std::optional<Color> solid;
    if (drop_target == j) {
      solid = n.drop_background ? n.drop_background : n.hover_background ? n.hover_background : n.background;
    } else if (hovered == j) {
      solid = n.hover_background ? n.hover_background : n.background;
    }
    if (solid) {
      scene.fill(vec::Fill::NonZero, t, *solid, std::nullopt, rr);
    } else if (n.gradient) {
      const geom::Affine brush = n.gradient_absolute ? t : t * geom::Affine{w, 0, 0, h, x, y};
      scene.fill(vec::Fill::NonZero, t, *n.gradient, brush, rr);
    } else if (n.background) {
      scene.fill(vec::Fill::NonZero, t, *n.background, std::nullopt, rr);
    }

    if (n.border && n.border->width > 0 && n.border->color.a > 0 && w > 0 && h > 0) {
      const geom::RoundedRect inner =
          geometria::node_rrect(x, y, x + w, y + h, n.radius, n.corner_radii, n.border->width / 2);
      geom::StrokeStyle style;
      style.width = n.border->width;
      scene.stroke(style, t, n.border->color, std::nullopt, inner);
    }

    if (n.image) {
      if (probe) ++image_nodes;
      const vec::ImageData& data = n.image->image;
      if (data.width != 0 && data.height != 0 && w > 0 && h > 0) {
        const bool clipped = clips < kMaxClips;
        if (probe) {
          ++images_drawn;
          peak = std::max(peak, layers.size() + (clipped ? 1 : 0));
        }
        if (clipped) scene.push_layer(vec::BlendMode{}, 1, t, rr);
        scene.draw_image(*n.image, t * detalle::image_transform(data, n.image_fit, r));
        if (clipped) scene.pop_layer();
      }
    }

    if (n.painter) {
      const PaintRect pr{r.x, r.y, r.w, r.h};
      if (base == geom::Affine::identity()) {
        (*n.painter)(scene, typesetter, pr);
      } else {
        // The painter draws in window coordinates; the range's base transform places them.
        vec::Scene own;
        (*n.painter)(own, typesetter, pr);
        scene.append(own, base);
      }
    }
    if (n.text) detalle::paint_text(scene, typesetter, *n.text, r, t);

    if (n.clip && clips < kMaxClips) {
      const detalle::ClipShapes shapes{n.clip_box_inset, n.clip_path,    n.clip_path_fill, n.clip_polygon,
                                       n.clip_polygon_fill, n.clip_ellipse, n.clip_inset};
      if (const auto shape = detalle::clip_shape(shapes, r)) {
        scene.push_layer(vec::BlendMode{}, 1, t, shape->first, shape->second);
        layers.push_back({n.subtree_end, std::nullopt, true});
        clips += 1;
      }
    }
    if (probe) peak = std::max(peak, layers.size());
    ++j;
  }

  if (probe) medicion::reportar_capas(peak, images_drawn, image_nodes, end > start ? end - start : 0);
  while (!layers.empty()) close_top();
}
}  // namespace quorvel_compositor::render::rango
