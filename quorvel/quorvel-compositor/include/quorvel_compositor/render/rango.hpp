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

/// One walk of `paint_range`: the layers, transforms and viewports open over the current node, each
/// until the end of the subtree that opened it, and what the layer probe counts.
template <class Msg>
class PintorRango {
 public:
  PintorRango(vec::Scene& scene, quorvel_text::Typesetter& typesetter, geom::Affine& transform)
      : scene_(scene), typesetter_(typesetter), t_(transform), base_(transform) {}

  /// Closes what the subtrees that end at node `j` opened.
  void cerrar_hasta(std::size_t j) {
    while (!layers_.empty() && layers_.back().end <= j) cerrar_capa();
    while (!transforms_.empty() && transforms_.back().end <= j) {
      t_ = transforms_.back().saved;
      transforms_.pop_back();
    }
    while (!viewports_.empty() && viewports_.back().end <= j) viewports_.pop_back();
  }

  /// Paints node `n` laid out at `r`; `solid` is the fill its hover or drop state asks for.
  void pintar(const MountedNode<Msg>& n, const quorvel_layout::Rect& r, std::optional<Color> solid) {
    abrir_ambitos(n, r);
    pintar_sombras(n, r);
    const geom::Rect box = caja(r);
    const geom::RoundedRect rr =
        geometria::node_rrect(box.x0, box.y0, box.x1, box.y1, n.radius, n.corner_radii, 0);
    pintar_fondo(n, r, rr, solid);
    pintar_borde(n, r);
    pintar_imagen(n, r, rr);
    pintar_contenido(n, r);
    abrir_recorte(n, r);
    if (probe_) peak_ = std::max(peak_, layers_.size());
  }

  /// Closes every layer still open, after reporting the walk of `nodes` nodes to the probe.
  void terminar(std::size_t nodes) {
    if (probe_) medicion::reportar_capas(peak_, images_drawn_, image_nodes_, nodes);
    while (!layers_.empty()) cerrar_capa();
  }

 private:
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

  static geom::Rect caja(const quorvel_layout::Rect& r) {
    const double x = r.x, y = r.y, w = r.w, h = r.h;
    return {x, y, x + w, y + h};
  }

  void cerrar_capa() {
    LayerEntry entry = std::move(layers_.back());
    layers_.pop_back();
    if (entry.mask) {
      pintado::paint_mask_close(scene_, entry.mask->first, *entry.mask->further, entry.mask->rect,
                                entry.mask->transform, *entry.mask->placement, budget_);
    }
    scene_.pop_layer();
    if (entry.clip) clips_ -= 1;
  }

  /// The node's underlay, sticky offset, viewport, transform, and blend, opacity and mask layers.
  void abrir_ambitos(const MountedNode<Msg>& n, const quorvel_layout::Rect& r) {
    const geom::Rect box = caja(r);
    if (n.underlay) scene_.append(*n.underlay, t_);
    if (n.sticky) {
      constexpr float kMax = 3.4028235e38f;
      const quorvel_layout::Rect v =
          viewports_.empty() ? quorvel_layout::Rect{0, 0, kMax, kMax} : viewports_.back().rect;
      const geom::Vec2 d = detalle::sticky_offset(*n.sticky, v, r);
      if (d.x != 0 || d.y != 0) {
        transforms_.push_back({n.subtree_end, t_});
        t_ = t_ * geom::Affine::translate(d);
      }
    }
    if (n.clip) viewports_.push_back({n.subtree_end, r});
    if (const auto nt =
            pintado::resolve_node_transform(n.transform, n.translate_fraction, n.transform_origin, box)) {
      transforms_.push_back({n.subtree_end, t_});
      t_ = t_ * *nt;
    }
    if (n.blend && layers_.size() < limit_) {
      scene_.push_layer(*n.blend, 1, t_, box);
      layers_.push_back({n.subtree_end, std::nullopt, false});
    }
    if (n.opacity && layers_.size() < limit_) {
      scene_.push_layer(vec::BlendMode{}, std::clamp(*n.opacity, 0.0f, 1.0f), t_, box);
      layers_.push_back({n.subtree_end, std::nullopt, false});
    }
    if (n.mask) {
      scene_.push_layer(vec::BlendMode{}, 1, t_, box);
      layers_.push_back({n.subtree_end, Mask{*n.mask, &n.masks, box, t_, &n.mask_placement}, false});
    }
  }

  /// The box shadow, then the drop shadows from the last filter to the first.
  void pintar_sombras(const MountedNode<Msg>& n, const quorvel_layout::Rect& r) {
    const bool area = r.w > 0 && r.h > 0;
    if (n.shadow && n.shadow->color.a > 0 && area) {
      detalle::paint_shadow(scene_, t_, r, n.shadow->color, n.shadow->blur, n.shadow->offset,
                            n.shadow->spread, n.radius);
    }
    for (auto it = n.filters.rbegin(); it != n.filters.rend(); ++it) {
      const auto* drop = std::get_if<FilterDropShadow>(&*it);
      if (drop && drop->color.a > 0 && area) {
        detalle::paint_shadow(scene_, t_, r, drop->color, drop->sigma, drop->offset, drop->spread, n.radius);
      }
    }
  }

  /// The hover or drop fill when there is one, else the gradient or the background.
  void pintar_fondo(const MountedNode<Msg>& n, const quorvel_layout::Rect& r, const geom::RoundedRect& rr,
                    std::optional<Color> solid) {
    if (solid) {
      scene_.fill(vec::Fill::NonZero, t_, *solid, std::nullopt, rr);
    } else if (n.gradient) {
      const double x = r.x, y = r.y, w = r.w, h = r.h;
      const geom::Affine brush = n.gradient_absolute ? t_ : t_ * geom::Affine{w, 0, 0, h, x, y};
      scene_.fill(vec::Fill::NonZero, t_, *n.gradient, brush, rr);
    } else if (n.background) {
      scene_.fill(vec::Fill::NonZero, t_, *n.background, std::nullopt, rr);
    }
  }

  void pintar_borde(const MountedNode<Msg>& n, const quorvel_layout::Rect& r) {
    if (!(n.border && n.border->width > 0 && n.border->color.a > 0 && r.w > 0 && r.h > 0)) return;
    const geom::Rect box = caja(r);
    const geom::RoundedRect inner =
        geometria::node_rrect(box.x0, box.y0, box.x1, box.y1, n.radius, n.corner_radii, n.border->width / 2);
    geom::StrokeStyle style;
    style.width = n.border->width;
    scene_.stroke(style, t_, n.border->color, std::nullopt, inner);
  }

  /// The image, clipped to the node's rounded box while clip layers remain.
  void pintar_imagen(const MountedNode<Msg>& n, const quorvel_layout::Rect& r, const geom::RoundedRect& rr) {
    if (!n.image) return;
    if (probe_) ++image_nodes_;
    const vec::ImageData& data = n.image->image;
    if (!(data.width != 0 && data.height != 0 && r.w > 0 && r.h > 0)) return;
    const bool clipped = clips_ < kMaxClips;
    if (probe_) {
      ++images_drawn_;
      peak_ = std::max(peak_, layers_.size() + (clipped ? 1 : 0));
    }
    if (clipped) scene_.push_layer(vec::BlendMode{}, 1, t_, rr);
    scene_.draw_image(*n.image, t_ * detalle::image_transform(data, n.image_fit, r));
    if (clipped) scene_.pop_layer();
  }

  /// The node's painter, then its text.
  void pintar_contenido(const MountedNode<Msg>& n, const quorvel_layout::Rect& r) {
    if (n.painter) {
      const PaintRect pr{r.x, r.y, r.w, r.h};
      if (base_ == geom::Affine::identity()) {
        (*n.painter)(scene_, typesetter_, pr);
      } else {
        // The painter draws in window coordinates; the range's base transform places them.
        vec::Scene own;
        (*n.painter)(own, typesetter_, pr);
        scene_.append(own, base_);
      }
    }
    if (n.text) detalle::paint_text(scene_, typesetter_, *n.text, r, t_);
  }

  /// The clip layer of a clipping node, over its descendants, while fewer than `kMaxClips` are open.
  void abrir_recorte(const MountedNode<Msg>& n, const quorvel_layout::Rect& r) {
    if (!n.clip || clips_ >= kMaxClips) return;
    const detalle::ClipShapes shapes{n.clip_box_inset,    n.clip_path,    n.clip_path_fill, n.clip_polygon,
                                     n.clip_polygon_fill, n.clip_ellipse, n.clip_inset};
    if (const auto shape = detalle::clip_shape(shapes, r)) {
      scene_.push_layer(vec::BlendMode{}, 1, t_, shape->first, shape->second);
      layers_.push_back({n.subtree_end, std::nullopt, true});
      clips_ += 1;
    }
  }

  vec::Scene& scene_;
  quorvel_text::Typesetter& typesetter_;
  geom::Affine& t_;
  const geom::Affine base_;
  std::vector<LayerEntry> layers_;
  std::vector<TransformEntry> transforms_;
  std::vector<ViewportEntry> viewports_;
  std::size_t clips_ = 0;
  const std::size_t limit_ = medicion::max_capas();
  const bool probe_ = medicion::sonda_capas_activa();
  std::size_t peak_ = 0;
  std::size_t images_drawn_ = 0;
  std::size_t image_nodes_ = 0;
  pintado::MaskBudget budget_;
};

/// The fill node `j` shows for being the drop target or hovered; none when it is neither.
template <class Msg>
std::optional<Color> relleno_de_estado(const MountedNode<Msg>& n, std::size_t j,
                                       std::optional<std::size_t> hovered,
                                       std::optional<std::size_t> drop_target) {
  if (drop_target == j) {
    return n.drop_background ? n.drop_background : n.hover_background ? n.hover_background : n.background;
  }
  if (hovered == j) return n.hover_background ? n.hover_background : n.background;
  return std::nullopt;
}
}  // namespace detalle

/// Paints the nodes [start, end) of the arena into `scene`, starting from `transform` (left in an
/// unspecified state). Over subtrees met after the first node are skipped.
template <class Msg>
void paint_range(vec::Scene& scene, const Mounted<Msg>& mounted, const quorvel_layout::ComputedLayout& layout,
                 quorvel_text::Typesetter& typesetter, std::optional<std::size_t> hovered,
                 std::optional<std::size_t> drop_target, std::size_t start, std::size_t end,
                 geom::Affine& transform) {
  detalle::PintorRango<Msg> pintor(scene, typesetter, transform);
  std::size_t j = start;
  while (j < end) {
    pintor.cerrar_hasta(j);
    const MountedNode<Msg>& n = mounted.nodes[j];
    if (j != start && n.over) {
      j = std::max(j + 1, n.subtree_end);
      continue;
    }
    if (const std::optional<quorvel_layout::Rect> r = layout.get(n.layout_node)) {
      pintor.pintar(n, *r, detalle::relleno_de_estado(n, j, hovered, drop_target));
    }
    ++j;
  }
  pintor.terminar(end > start ? end - start : 0);
}
}  // namespace quorvel_compositor::render::rango
