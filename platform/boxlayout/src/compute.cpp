#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "impl.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {
namespace {
bool has_explicit_grid(const Style& s) {
  return !s.grid_template_rows.empty() || !s.grid_template_columns.empty() || !s.grid_template_areas.empty();
}

/// A size request whose known dimensions equal the sizes the node chose itself gets the same answer
/// (asked once no entry holds the request itself), unless its children resolve percentages against a
/// dimension that it chose but is now known.
bool answers(const CacheEntry& entry, const CacheKey& key, const LayoutInput& in, const Node& node) {
  const auto same = [](std::optional<float> want, std::uint32_t had, float chosen) {
    return CacheKey::bits(want) == had || (want && *want == chosen);
  };
  if (!same(in.known.width, entry.key.known[0], entry.output.size.width) ||
      !same(in.known.height, entry.key.known[1], entry.output.size.height)) {
    return false;
  }
  // The rest must agree, but for the available space of an axis now known.
  const auto& a = entry.key.rest;
  const auto& b = key.rest;
  if (a[0] != b[0] || a[1] != b[1]) return false;
  if (!in.known.width && a[2] != b[2]) return false;
  if (!in.known.height && a[3] != b[3]) return false;
  const std::uint32_t flags_mask = ~0u << 4;
  if ((a[4] & flags_mask) != (b[4] & flags_mask)) return false;
  if (!in.known.width && (a[4] & 3u) != (b[4] & 3u)) return false;
  if (!in.known.height && (a[4] & 12u) != (b[4] & 12u)) return false;
  const bool chose_width = CacheKey::bits(in.known.width) != entry.key.known[0];
  const bool chose_height = CacheKey::bits(in.known.height) != entry.key.known[1];
  // Under a min-content constraint the content was laid out narrower than the width chosen.
  if (chose_width && (a[4] & 3u) == static_cast<std::uint32_t>(AvailableSpace::Kind::MinContent)) return false;
  return !(chose_width && node.children_use_axes.width) && !(chose_height && node.children_use_axes.height);
}

template <class T>
bool is_percent(T v) {
  return v.kind == T::Kind::Percent;
}
template <class T>
bool any_percent(const Edges<T>& e) {
  return is_percent(e.left) || is_percent(e.right) || is_percent(e.top) || is_percent(e.bottom);
}
}  // namespace

Size<bool> parent_axes_used(const Style& s) {
  return {any_percent(s.margin) || any_percent(s.padding) || any_percent(s.border) || is_percent(s.inset.left) ||
              is_percent(s.inset.right) || is_percent(s.size.width) || is_percent(s.min_size.width) ||
              is_percent(s.max_size.width),
          is_percent(s.inset.top) || is_percent(s.inset.bottom) || is_percent(s.size.height) ||
              is_percent(s.min_size.height) || is_percent(s.max_size.height)};
}

BoxStyle resolve_box(const Style& s, Size<std::optional<float>> basis) {
  BoxStyle b{.margin = detail::resolve_margins(s.margin, basis.width),
             .padding = detail::resolve_or_zero(s.padding, basis.width),
             .border = detail::resolve_or_zero(s.border, basis.width),
             .size = detail::resolve(s.size, basis),
             .min_size = detail::resolve(s.min_size, basis),
             .max_size = detail::resolve(s.max_size, basis)};
  if (s.overflow.y == Overflow::Scroll) b.gutter.width = s.scrollbar_width;
  if (s.overflow.x == Overflow::Scroll) b.gutter.height = s.scrollbar_width;
  return b;
}

void style_changed(Node& node) {
  const Style& s = node.style;
  node.uses_parent_axes = parent_axes_used(s);
  node.uses_parent_size = node.uses_parent_axes.width || node.uses_parent_axes.height;
  node.fixed_box.reset();
  if (!node.uses_parent_size) node.fixed_box = resolve_box(s, {});
}

void Tree::Impl::hide(std::uint32_t node) {
  Node& n = nodes[node];
  n.unrounded = Layout{};
  n.round_dirty = true;
  n.cache.clear();
  for (const std::uint32_t c : n.children) hide(c);
}

// Runs `work` on a new thread with a large stack and waits for it; deep trees continue their
// recursion there instead of overflowing the caller's stack.
void run_on_fresh_stack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{64} << 20);
  pthread_t thread;
  const auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)) != 0) {
    pthread_attr_destroy(&attr);
    work();
    return;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

constexpr std::uint32_t kDepthPerStack = 1000;

LayoutOutput Tree::Impl::compute(std::uint32_t node, const LayoutInput& raw_input) {
  if (depth > 0 && depth % kDepthPerStack == 0) {
    // The step past the boundary keeps the new stack from hopping again at once.
    LayoutOutput out;
    run_on_fresh_stack([&] {
      ++depth;
      out = compute(node, raw_input);
      --depth;
    });
    return out;
  }
  struct DepthGuard {
    std::uint32_t& d;
    explicit DepthGuard(std::uint32_t& v) : d(v) { ++d; }
    ~DepthGuard() { --d; }
  } guard(depth);
  LayoutInput input = raw_input;
  Node& n = nodes[node];
  if (!n.uses_parent_size) input.parent_size = {};
  // Content is never sized against the space below it (a column wraps at its own limits), so an
  // unknown height is asked for the same way whatever the space offered.
  if (!input.known.height) input.available.height = AvailableSpace::max_content();
  const CacheKey key = CacheKey::of(input);
  {
    NodeCache& cache = n.cache;
    const auto& sizes = n.sizes;
    if (cache.has_final && cache.final_layout.key == key) return cache.final_layout.output;
    if (input.mode == RunMode::ComputeSize) {
      for (std::size_t i = 0; i < cache.count; ++i) {
        if (sizes[i].key == key) return sizes[i].output;
      }
      // With an aspect ratio a known size sets the other, whatever the node chose without it; a
      // maximum may have cut the size it chose below what its content asked.
      if ((input.known.width || input.known.height) && !n.style.aspect_ratio && n.style.max_size.width.is_auto() &&
          n.style.max_size.height.is_auto()) {
        if (cache.has_final && answers(cache.final_layout, key, input, n)) return cache.final_layout.output;
        for (std::size_t i = 0; i < cache.count; ++i) {
          if (answers(sizes[i], key, input, n)) return sizes[i].output;
        }
      }
    }
  }
  ++computations;
  // From here on the ancestors may cache results that depend on this node.
  n.dirty = false;
  LayoutOutput out;
  const Style& style = n.style;
  if (style.display == Display::None) {
    if (input.mode == RunMode::PerformLayout) hide(node);
  } else if (n.children.empty() && !(style.display == Display::Grid && has_explicit_grid(style))) {
    // A grid without items still has the sizes of its explicit tracks.
    out = compute_leaf(*this, node, input);
  } else if (style.display == Display::Flex) {
    out = compute_flexbox(*this, node, input);
  } else if (style.display == Display::Grid) {
    out = compute_grid(*this, node, input);
  } else {
    out = compute_block(*this, node, input);
  }
  // A scroll container's baseline stays within its border box.
  if (out.first_baseline && detail::is_scroll_container(style)) {
    out.first_baseline = std::min(*out.first_baseline, out.size.height);
  }

  NodeCache& cache = n.cache;
  if (input.mode == RunMode::PerformLayout) {
    cache.final_layout = CacheEntry{key, out};
    cache.has_final = true;
    n.unrounded.size = out.size;
    n.round_dirty = true;
  } else {
    n.sizes[cache.next] = CacheEntry{key, out};
    cache.next = static_cast<std::uint8_t>((cache.next + 1) % NodeCache::kSizes);
    if (cache.count < NodeCache::kSizes) ++cache.count;
  }
  return out;
}

// Rounds a subtree from its absolute positions; a subtree whose boxes and starting point are those of
// the previous pass is already rounded and is skipped.
void round_layout(Tree::Impl& tree, std::uint32_t node, Point<float> parent_abs, Point<float> parent_rounded_abs) {
  Node& n = tree.at(node);
  if (!n.round_dirty && n.rounded_from == parent_abs && n.rounded_from_rounded == parent_rounded_abs) return;
  n.round_dirty = false;
  n.rounded_from = parent_abs;
  n.rounded_from_rounded = parent_rounded_abs;
  const Point<float> abs{parent_abs.x + n.unrounded.location.x, parent_abs.y + n.unrounded.location.y};
  const Point<float> rounded_abs{detail::round_half_away(abs.x), detail::round_half_away(abs.y)};
  n.rounded.location = {rounded_abs.x - parent_rounded_abs.x, rounded_abs.y - parent_rounded_abs.y};
  n.rounded.size = {detail::round_half_away(abs.x + n.unrounded.size.width) - rounded_abs.x,
                    detail::round_half_away(abs.y + n.unrounded.size.height) - rounded_abs.y};
  for (const std::uint32_t c : n.children) round_layout(tree, c, abs, rounded_abs);
}
}  // namespace platform::boxlayout
