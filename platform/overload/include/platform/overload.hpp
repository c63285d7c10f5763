#pragma once

namespace platform {
/// One visitor made of several lambdas, for `std::visit`.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
}  // namespace platform
