#include <pthread.h>

#include <cmath>
#include <functional>

#include "impl.hpp"

namespace platform::boxlayout {
namespace {
// A dimension that is already known makes the available space along its axis irrelevant.
bool same_request(const LayoutInput& a, const LayoutInput& b) {
  return a.known == b.known && a.parent_size == b.parent_size && a.sizing == b.sizing && a.indefinite == b.indefinite &&
         a.collapsible == b.collapsible && (a.known.width || a.available.width == b.available.width) &&
         (a.known.height || a.available.height == b.available.height);
}

void hide_subtree(Tree::Impl& tree, std::uint32_t node) {
  Node& n = tree.at(node);
  n.unrounded = Layout{};
  n.round_dirty = true;
  n.cache.clear();
  for (const std::uint32_t c : n.children) hide_subtree(tree, c);
}

bool is_percent(LengthPercentageAuto v) { return v.kind == LengthPercentageAuto::Kind::Percent; }
bool is_percent(LengthPercentage v) { return v.kind == LengthPercentage::Kind::Percent; }
bool is_percent(Dimension v) { return v.kind == Dimension::Kind::Percent; }
template <class T>
bool any_percent(const Edges<T>& e) {
  return is_percent(e.left) || is_percent(e.right) || is_percent(e.top) || is_percent(e.bottom);
}

/// Whether the node's own box depends on its containing block's size.
bool depends_on_parent_size(const Style& s) {
  return any_percent(s.margin) || any_percent(s.padding) || any_percent(s.border) || any_percent(s.inset) ||
         is_percent(s.size.width) || is_percent(s.size.height) || is_percent(s.min_size.width) ||
         is_percent(s.min_size.height) || is_percent(s.max_size.width) || is_percent(s.max_size.height);
}
}  // namespace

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
  if (!depends_on_parent_size(nodes[node].style)) input.parent_size = {};
  {
    NodeCache& cache = nodes[node].cache;
    if (cache.final_layout && same_request(cache.final_layout->input, input)) return cache.final_layout->output;
    if (input.mode == RunMode::ComputeSize) {
      for (const auto& entry : cache.sizes) {
        if (entry && same_request(entry->input, input)) return entry->output;
      }
    }
  }
  ++computations;
  LayoutOutput out;
  const Style& style = nodes[node].style;
  if (style.display == Display::None) {
    if (input.mode == RunMode::PerformLayout) hide_subtree(*this, node);
  } else if (nodes[node].children.empty()) {
    out = compute_leaf(*this, node, input);
  } else if (style.display == Display::Flex) {
    out = compute_flexbox(*this, node, input);
  } else {
    out = compute_block(*this, node, input);
  }

  NodeCache& cache = nodes[node].cache;
  if (input.mode == RunMode::PerformLayout) {
    cache.final_layout = CacheEntry{input, out};
    nodes[node].unrounded.size = out.size;
    nodes[node].round_dirty = true;
  } else {
    cache.sizes[cache.next] = CacheEntry{input, out};
    cache.next = (cache.next + 1) % cache.sizes.size();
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
  const Point<float> rounded_abs{std::round(abs.x), std::round(abs.y)};
  n.rounded.location = {rounded_abs.x - parent_rounded_abs.x, rounded_abs.y - parent_rounded_abs.y};
  n.rounded.size = {std::round(abs.x + n.unrounded.size.width) - rounded_abs.x,
                    std::round(abs.y + n.unrounded.size.height) - rounded_abs.y};
  for (const std::uint32_t c : n.children) round_layout(tree, c, abs, rounded_abs);
}
}  // namespace platform::boxlayout
