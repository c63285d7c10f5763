#pragma once

#include "impl.hpp"

namespace platform::boxlayout {
template <class T>
ScratchStack<T>::ScratchStack() = default;
template <class T>
ScratchStack<T>::~ScratchStack() = default;

template <class T>
T& ScratchStack<T>::push() {
  if (depth_ == levels_.size()) levels_.push_back(std::make_unique<T>());
  return *levels_[depth_++];
}

/// Runs one container layout with the scratch storage of its nesting level.
template <class Layout, class Scratch>
LayoutOutput run_with_scratch(Tree::Impl& tree, ScratchStack<Scratch>& stack, std::uint32_t node,
                              const LayoutInput& input) {
  Scratch& scratch = stack.push();
  const LayoutOutput out = Layout(tree, node, input, scratch).run();
  stack.pop();
  return out;
}
}  // namespace platform::boxlayout
