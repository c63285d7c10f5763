#pragma once

// Node geometry published for readers anywhere in the process (the rectangles of nodes with a
// geometry key). Nothing is published yet.

#include "quorvel_compositor/mounted.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_ui::geometria {
template <class Msg>
void publicar_de(const quorvel_compositor::Mounted<Msg>&, const quorvel_layout::ComputedLayout&) {}
}  // namespace quorvel_ui::geometria
