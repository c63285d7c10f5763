#pragma once

#include <type_traits>
#include <utility>

namespace quorvel_compositor {
/// A set of the bits an enum names, stored in the enum's own underlying type.
template <class Flag>
requires std::is_enum_v<Flag>
class FlagSet {
 public:
  using Bits = std::underlying_type_t<Flag>;

  constexpr FlagSet() = default;

  constexpr FlagSet& set(Flag flag, bool on = true) {
    if (on) bits_ = static_cast<Bits>(bits_ | std::to_underlying(flag));
    return *this;
  }
  constexpr bool has(Flag flag) const { return (bits_ & std::to_underlying(flag)) != 0; }
  /// The stored bits, as they are hashed and compared.
  constexpr Bits bits() const { return bits_; }

  friend constexpr bool operator==(FlagSet, FlagSet) = default;

 private:
  Bits bits_ = 0;
};
}  // namespace quorvel_compositor
