#pragma once

#include "platform/vector/geom/point.hpp"

// A point's or a direction's x and y, worked on both at once where the machine can.
namespace platform::vector::geom {
using Pair [[gnu::vector_size(16)]] = double;
using PairAt [[gnu::vector_size(16), gnu::aligned(8), gnu::may_alias]] = double;

inline Pair pair(const Point& p) { return *reinterpret_cast<const PairAt*>(&p); }
inline Pair pair(const Vec2& v) { return *reinterpret_cast<const PairAt*>(&v); }
inline Point point(Pair p) { return {p[0], p[1]}; }
inline void put_pair(Point* at, Pair p) { *reinterpret_cast<PairAt*>(at) = p; }
inline void put_pair(Vec2* at, Pair v) { *reinterpret_cast<PairAt*>(at) = v; }

/// Whether both coordinates are equal, as Point's == has it.
inline bool same(Pair a, Pair b) {
#if defined(__SSE2__)
  return __builtin_ia32_movmskpd(a == b) == 3;
#else
  const auto eq = a == b;
  return (eq[0] & eq[1]) != 0;
#endif
}
}  // namespace platform::vector::geom
