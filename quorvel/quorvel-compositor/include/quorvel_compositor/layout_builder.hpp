#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_compositor/view.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_compositor::layout_builder {
/// Whether the view or a view below it builds its children from its size.
template <class Msg>
bool has_layout_builder(const View<Msg>& view) {
  if (view.fields.rare && view.fields.rare->layout_builder) return true;
  for (const auto& child : view.fields.children) {
    if (has_layout_builder(child)) return true;
  }
  return false;
}

/// The size of every builder node of a laid-out arena, in arena order; (0, 0) for a node that
/// was not laid out.
template <class Msg>
std::vector<Constraints> collect_builder_constraints(std::span<const MountedNode<Msg>> arena,
                                                     const quorvel_layout::ComputedLayout& layout) {
  std::vector<Constraints> sizes;
  for (const auto& node : arena) {
    if (!node.has_layout_builder) continue;
    const auto rect = layout.get(node.layout_node);
    sizes.push_back(rect ? Constraints{rect->w, rect->h} : Constraints{});
  }
  return sizes;
}

namespace detail {
inline bool is_memo(const auto& view) { return view.fields.rare && view.fields.rare->memo; }

/// Builder nodes that mounting puts into the arena below `view`: memo views drop their children.
template <class Msg>
std::size_t mounted_builders_below(const View<Msg>& view) {
  if (is_memo(view)) return 0;
  std::size_t n = 0;
  for (const auto& child : view.fields.children) {
    n += (child.fields.rare && child.fields.rare->layout_builder ? 1 : 0) + mounted_builders_below(child);
  }
  return n;
}
}  // namespace detail

/// Replaces each builder's children by the one view it builds for its size, the k-th builder in
/// pre-order taking `sizes[k]` ((0, 0) past the end). A built view is not expanded further; the
/// sizes of builders nested in the replaced children are skipped, so that later builders keep
/// theirs. Children of memo views are left alone (they are never mounted).
template <class Msg>
View<Msg> expand_rec(View<Msg> view, std::span<const Constraints> sizes, std::size_t& index) {
  if (view.fields.rare && view.fields.rare->layout_builder) {
    auto builder = std::move(view.fields.rare->layout_builder);
    const Constraints size = index < sizes.size() ? sizes[index] : Constraints{};
    index += 1 + detail::mounted_builders_below(view);
    std::vector<View<Msg>> built;
    built.push_back((*builder)(size));
    view.fields.children = std::move(built);
    return view;
  }
  if (detail::is_memo(view)) return view;
  for (auto& child : view.fields.children) child = expand_rec(std::move(child), sizes, index);
  return view;
}

/// Resolves the layout builders of the view that `build` makes: without builders the view as
/// built; otherwise a first pass lays the view out in a temporary tree at `width` × `height`,
/// and a second view from `build` is expanded with the sizes the builders received.
template <class Build>
auto resolve_layout_builders(Build&& build, float width, float height, quorvel_text::Typesetter& typesetter)
    -> decltype(build()) {
  auto view = build();
  if (!has_layout_builder(view)) return view;
  quorvel_layout::LayoutTree tree;
  const auto mounted = render::montaje::mount(tree, std::move(view));
  const render::medicion::LeafMeasure measure(mounted, typesetter);
  auto layout =
      tree.compute_with_measure_reciclando(mounted.root, width, height, measure.function(), std::nullopt);
  if (!layout)
    render::montaje::mount_failure("layout layout_builder pasada 1", fmt::format("{}", layout.error()));
  const auto sizes = collect_builder_constraints(std::span(mounted.nodes), *layout);
  std::size_t index = 0;
  return expand_rec(build(), std::span<const Constraints>(sizes), index);
}
}  // namespace quorvel_compositor::layout_builder
