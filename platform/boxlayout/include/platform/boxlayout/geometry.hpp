#pragma once

#include <optional>

namespace platform::boxlayout {
template <class T>
struct Size {
  T width{};
  T height{};
  friend bool operator==(const Size&, const Size&) = default;
};

template <class T>
struct Point {
  T x{};
  T y{};
  friend bool operator==(const Point&, const Point&) = default;
};

/// Four sides of a box.
template <class T>
struct Edges {
  T left{};
  T right{};
  T top{};
  T bottom{};
  friend bool operator==(const Edges&, const Edges&) = default;
};

/// Space a node may take along one axis.
struct AvailableSpace {
  enum class Kind { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0;  ///< pixels, for Definite only

  static constexpr AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
  bool is_definite() const { return kind == Kind::Definite; }
  std::optional<float> as_definite() const { return is_definite() ? std::optional(value) : std::nullopt; }
  friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

/// A node's box: location relative to its parent's border box, and its border-box size.
struct Layout {
  Point<float> location;
  Size<float> size;
  friend bool operator==(const Layout&, const Layout&) = default;
};
}  // namespace platform::boxlayout
