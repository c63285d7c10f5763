#pragma once

#include "quorvel_compositor/layout_builder.hpp"
#include "quorvel_compositor/texto_vista.hpp"
#include "quorvel_text/typesetter.hpp"
#include "quorvel_ui/eventloop/vigia.hpp"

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

/// The layout of a node's text with its own style, wrapped to `width`: what selection and its
/// painting measure positions against.
quorvel_text::Layout build_selectable_layout(quorvel_text::Typesetter& typesetter,
                                             const quorvel_compositor::TextSpec& text, float width);
}  // namespace quorvel_ui::eventloop::helpers
