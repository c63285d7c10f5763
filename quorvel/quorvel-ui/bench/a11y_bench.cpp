/*
 * Measures the accessibility work done for a frame: building the node tree from a mounted view and
 * its layout, making a snapshot, and comparing it with the one held before. Two frames that differ
 * in their marked button are mounted and laid out before timing starts. The loop then takes them
 * in turn, and each new snapshot becomes the held one for the next round.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/a11y/diff.hpp"
#include "platform/a11y/snapshot.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_text/typesetter.hpp"
#include "quorvel_ui/app.hpp"
#include "quorvel_ui/detail/a11y.hpp"
#include "rejilla.hpp"

namespace {
namespace pa = platform::a11y;
using platform::boxlayout::Dimension;

struct Msg {
  int n = 0;
};
using View = quorvel_ui::View<Msg>;

// A grid of 2,001 accessible nodes, its cells buttons; the marked button's name differs.
View botones(int marcada) {
  quorvel_compositor::Style raiz;
  raiz.size = {Dimension::length(1960), Dimension::length(1200)};
  // 40 times 49 gives 1,960 cells, and the index i numbers them from 0.
  return bench::rejilla<Msg>(40, 49, raiz, [&](int i, int, int, const quorvel_compositor::Style& celda) {
    return View(celda)
        .role(quorvel_compositor::Role::Button)
        .aria_label("celda " + std::to_string(i) + (i == marcada ? " marcada" : ""))
        .on_click(Msg{i})
        .focus_key(static_cast<std::uint64_t>(i) + 1);
  });
}

struct Frame {
  quorvel_text::Typesetter typesetter;
  quorvel_layout::LayoutTree tree;
  quorvel_compositor::Mounted<Msg> mounted;
  quorvel_layout::ComputedLayout layout;

  explicit Frame(int marcada) {
    // Mounting has to come first: it fills the tree and gives the root and the nodes that
    // measuring and layout then use.
    mounted = quorvel_compositor::render::montaje::mount(tree, botones(marcada));
    const quorvel_compositor::render::medicion::LeafMeasure measure(mounted, typesetter);
    layout = *tree.compute_with_measure_reciclando(mounted.root, 1960, 1200, measure.function(), std::nullopt);
  }
};

// What an active adapter does with each full frame: the tree built from the arena, made into a
// snapshot, and compared with the one before, which differs in one name.
void BM_build_and_diff_2000_nodes_one_changed(benchmark::State& state) {
  const Frame a(7);
  const Frame b(8);
  const Frame* frames[] = {&a, &b};
  auto held = pa::Snapshot::of(quorvel_ui::a11y::build_tree(a.mounted, a.layout, std::nullopt, "quorvel", {}));
  // The held snapshot is of frame a, so the loop starts with b. Flipping the index each round
  // keeps a frame from being compared with itself.
  std::size_t next = 1;
  std::size_t changes = 0;
  for (auto _ : state) {
    const Frame& f = *frames[next];
    auto now = pa::Snapshot::of(quorvel_ui::a11y::build_tree(f.mounted, f.layout, std::nullopt, "quorvel", {}));
    const auto events = pa::diff(held, now);
    changes = events.size();
    // The result is marked as used, so the optimiser cannot drop the comparison.
    benchmark::DoNotOptimize(events.data());
    // The new snapshot is moved only after the comparison has read both.
    held = std::move(now);
    next ^= 1;
  }
  // The counters are set once after the loop, which keeps them out of the timing, and describe the
  // last round.
  state.counters["nodes"] = static_cast<double>(held.entries().size());
  state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_build_and_diff_2000_nodes_one_changed)->Unit(benchmark::kMicrosecond);
}  // namespace
