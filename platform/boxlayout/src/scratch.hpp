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
}  // namespace platform::boxlayout
