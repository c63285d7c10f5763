#pragma once

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/diag/fatal.hpp"
#include "quorvel_compositor/layout_builder.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/texto_vista.hpp"
#include "quorvel_text/typesetter.hpp"
#include "quorvel_ui/detail/eventloop/vigia.hpp"

namespace quorvel_ui::eventloop::helpers {
/// The application's view for a window of `width` × `height`. With layout builders in it, a first
/// view is mounted and laid out to measure them and a second one is expanded with their sizes, so
/// `view` runs twice.
template <class A>
auto resolve_layout_builders(A& app, const typename A::Model& model, float width, float height,
                             quorvel_text::Typesetter& typesetter) {
  return quorvel_compositor::layout_builder::resolve_layout_builders(
      [&] { return vigia::aplicar_view(app, model); }, width, height, typesetter);
}

/// Lays out a mounted tree at `width` × `height`, refilling `reuse`, or stops the program with `label`.
template <class Msg>
quorvel_layout::ComputedLayout lay_out(quorvel_layout::LayoutTree& tree, const quorvel_compositor::Mounted<Msg>& mounted,
                                       float width, float height, quorvel_text::Typesetter& typesetter,
                                       std::optional<quorvel_layout::ComputedLayout> reuse, const char* label) {
  const quorvel_compositor::render::medicion::LeafMeasure measure(mounted, typesetter);
  auto layout = tree.compute_with_measure_reciclando(mounted.root, width, height, measure.function(), std::move(reuse));
  if (!layout) platform::diag::fatal(fmt::format("{}: {}", label, quorvel_layout::debug_string(layout.error())));
  return std::move(*layout);
}

/// The layout of a node's text with its own style, wrapped to `width`: what selection and its
/// painting measure positions against.
quorvel_text::Layout build_selectable_layout(quorvel_text::Typesetter& typesetter,
                                             const quorvel_compositor::TextSpec& text, float width);
}  // namespace quorvel_ui::eventloop::helpers
