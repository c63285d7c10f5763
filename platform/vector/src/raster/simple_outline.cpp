#include "simple_outline.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "chains.hpp"

namespace platform::vector::raster {
namespace {
// Moves `at` on to the segment of its chain that holds y, above the chain's bottom.
void seek_above_bottom(const ChainPoint*& at, float y) {
  while (at[1].y <= y) ++at;
}

// The lesser and the greater of two values in one instruction each, where compilers would branch.
#if defined(__SSE2__)
float min_of(float a, float b) { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b))); }
float max_of(float a, float b) { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(a), _mm_set_ss(b))); }
#else
float min_of(float a, float b) { return a < b ? a : b; }
float max_of(float a, float b) { return a > b ? a : b; }
#endif
}  // namespace

bool SimpleOutline::apart(Live& a, Live& b, float from) {
  const float ya = std::max({from, a.p[0].y, b.p[0].y});
  const float yb = std::min(a.y1, b.y1);
  if (!(ya < yb)) return true;
  seek_above_bottom(a.at, ya);
  seek_above_bottom(b.at, ya);
  const ChainPoint* pa = a.at;
  const ChainPoint* pb = b.at;
  // The side b keeps to (+1 right of a), from the gap at the top, unless both start there from
  // one point.
  float side = 0;
  if (!(a.p[0].y == ya && b.p[0].y == ya && pa[0].x == pb[0].x)) {
    const float d = x_on(pb, ya) - x_on(pa, ya);
    if (d == 0) return false;
    side = d > 0 ? 1.0f : -1.0f;
  }
  // Then at each height where either bends, down to the bottom, unless both end there at one point
  // (the lower of the two segments' ends is never below yb).
  auto shared_bottom = [&] {
    return a.y1 == yb && b.y1 == yb && a.last->x == b.last->x;
  };
  if (side == 0) {
    // From one top: the first bend tells the side.
    float y;
    float d;
    if (pa[1].y <= pb[1].y) {
      y = pa[1].y;
      d = x_on(pb, y) - pa[1].x;
    } else {
      y = pb[1].y;
      d = pb[1].x - x_on(pa, y);
    }
    if (y == yb) return !shared_bottom() && d != 0;
    if (d == 0) return false;
    side = d > 0 ? 1.0f : -1.0f;
    if (pa[1].y == y) ++pa;
    if (pb[1].y == y) ++pb;
  }
  // From here on l keeps to the left of r. A bend beyond the x range of the other's segment keeps
  // to its side wherever on the segment the height falls: only one within it needs that x. The
  // walk ends at the bend that is either's last point, the first at yb; one at a height both bend at
  // is taken on l's side, then again on r's against l's next segment, which starts there.
  const ChainPoint* l = side > 0 ? pa : pb;
  const ChainPoint* r = side > 0 ? pb : pa;
  const ChainPoint* const l_last = side > 0 ? a.last : b.last;
  const ChainPoint* const r_last = side > 0 ? b.last : a.last;
  float l_hi = max_of(l[0].x, l[1].x);
  float r_lo = min_of(r[0].x, r[1].x);
  while (true) {
    if (l[1].y <= r[1].y) {
      const float y = l[1].y;
      if (!(l[1].x < r_lo) && !(x_on(r, y) - l[1].x > 0)) return y == yb && shared_bottom();
      if (++l == l_last) return true;
      l_hi = max_of(l[0].x, l[1].x);
    } else {
      const float y = r[1].y;
      if (!(r[1].x > l_hi) && !(r[1].x - x_on(l, y) > 0)) return y == yb && shared_bottom();
      if (++r == r_last) return true;
      r_lo = min_of(r[0].x, r[1].x);
    }
  }
}

inline int SimpleOutline::side_of(Live& l, const ChainPoint* p) {
  const float y = p[0].y;
  seek_above_bottom(l.at, y);
  const float x = x_on(l.at, y);
  if (x != p[0].x) return x < p[0].x ? 1 : -1;
  // Level only with a chain from the same top: the one heading off further left goes first.
  if (l.p[0].y != y || l.p[0].dxdy == p[0].dxdy) return 0;
  return l.p[0].dxdy > p[0].dxdy ? -1 : 1;
}

bool SimpleOutline::ends_pair_up(std::span<const Chain> chains, std::span<const std::uint32_t> outline_ends,
                                 const ChainPoint* points) {
  // Most outlines turn where one chain hands on to the next: then the ends pair up just when the
  // points where they turn all differ. Each point is a key of its bits (-0 taken as the 0 it
  // equals), put in a table by a hash of it: two at one point meet there, which makes four ends
  // there however the rest hand on. The table has at least twice as many slots as points, so a
  // search seldom goes past a slot or two; up to kFewTurns points it is a word of flags and 64
  // slots on the stack, past that slots_, its free slots holding a key no finite point makes.
  static_assert(2 * kFewTurns == 64);
  const std::size_t n = chains.size();
  if (outline_ends.empty() || outline_ends.back() != n) return false;
  if (outline_ends.size() == 1 && n == 2) {
    // One chain down from the top and one back up to it (most small shapes): they share both ends.
    const ChainPoint* a = points + chains[0].first;
    const ChainPoint* b = points + chains[1].first;
    const ChainPoint& a1 = a[chains[0].count - 1];
    const ChainPoint& b1 = b[chains[1].count - 1];
    return (chains[0].dir > 0) != (chains[1].dir > 0) && a->x == b->x && a->y == b->y && a1.x == b1.x &&
           a1.y == b1.y;
  }
  // A closed outline runs down and back up.
  for (std::uint32_t begin = 0; const std::uint32_t end_at : outline_ends) {
    if (end_at < begin + 2) return false;
    begin = end_at;
  }
  // Whether the chains hand on, each from where the one before it in outline order ends, at points
  // that all differ, `differs(key)` telling whether a point is new.
  auto handed_on = [&](auto&& differs) {
    for (std::uint32_t begin = 0; const std::uint32_t end_at : outline_ends) {
      // Where the chain before, in outline order, ends, and whether it runs down.
      const Chain& before = chains[end_at - 1];
      bool down = before.dir > 0;
      const ChainPoint* end = points + before.first + (down ? before.count - 1 : 0);
      for (std::uint32_t i = begin; i < end_at; ++i) {
        const Chain& c = chains[i];
        const bool c_down = c.dir > 0;
        const ChainPoint* const top = points + c.first;
        const ChainPoint* const bottom = top + c.count - 1;
        const ChainPoint* const start = c_down ? top : bottom;
        if (c_down == down || start->x != end->x || start->y != end->y) return std::optional<bool>{};
        down = c_down;
        end = c_down ? bottom : top;
        const std::uint64_t key = std::uint64_t{std::bit_cast<std::uint32_t>(start->x + 0.0f)} << 32 |
                                  std::bit_cast<std::uint32_t>(start->y + 0.0f);
        if (!differs(key)) return std::optional<bool>{false};
      }
      begin = end_at;
    }
    return std::optional<bool>{true};
  };
  auto hash = [](std::uint64_t key) { return key * 0x9E3779B97F4A7C15u; };
  std::optional<bool> paired;
  if (n <= kFewTurns) {
    std::uint64_t slot[2 * kFewTurns];
    std::uint64_t taken = 0;
    paired = handed_on([&](std::uint64_t key) {
      auto h = static_cast<unsigned>(hash(key) >> 58);
      for (; taken >> h & 1; h = (h + 1) & 63) {
        if (slot[h] == key) return false;
      }
      taken |= std::uint64_t{1} << h;
      slot[h] = key;
      return true;
    });
  } else {
    const int bits = static_cast<int>(std::bit_width(2 * n - 1));
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    slots_.assign(mask + 1, kFreeSlot);
    paired = handed_on([&](std::uint64_t key) {
      auto h = static_cast<std::size_t>(hash(key) >> (64 - bits));
      for (; slots_[h] != kFreeSlot; h = (h + 1) & mask) {
        if (slots_[h] == key) return false;
      }
      slots_[h] = key;
      return true;
    });
  }
  if (paired) return *paired;
  ends_.clear();
  std::uint32_t outline = 0;
  for (std::uint32_t i = 0; i < chains.size(); ++i) {
    while (i >= outline_ends[outline]) ++outline;
    const ChainPoint* p = points + chains[i].first;
    ends_.push_back({p[0].x, p[0].y, i, outline, true});
    ends_.push_back({p[chains[i].count - 1].x, p[chains[i].count - 1].y, i, outline, false});
  }
  std::sort(ends_.begin(), ends_.end(),
            [](const End& l, const End& r) { return l.y < r.y || (l.y == r.y && l.x < r.x); });
  for (std::size_t i = 0; i < ends_.size();) {
    std::size_t j = i + 1;
    while (j < ends_.size() && ends_[j].x == ends_[i].x && ends_[j].y == ends_[i].y) ++j;
    if (j - i > 2) return false;
    if (j - i == 2) {
      const End& a = ends_[i];
      const End& b = ends_[i + 1];
      if (a.top != b.top || a.outline != b.outline) return false;
      const std::uint32_t first = a.outline == 0 ? 0 : outline_ends[a.outline - 1];
      const std::uint32_t last = outline_ends[a.outline] - 1;
      const std::uint32_t lo = std::min(a.chain, b.chain);
      const std::uint32_t hi = std::max(a.chain, b.chain);
      if (!(hi == lo + 1 || (lo == first && hi == last))) return false;
    }
    i = j;
  }
  return true;
}

inline SimpleOutline::Live SimpleOutline::live_of(const Chain& c, const ChainPoint* points, bool fresh) {
  const ChainPoint* p = points + c.first;
  return {p, p, p + c.count - 1, c.y1, c.dir, fresh};
}

bool SimpleOutline::wound_once(std::size_t lo, std::size_t hi, float& wind) const {
  float w = 0;
  for (std::size_t k = 0; k < lo; ++k) w += live_[k].dir;
  for (std::size_t k = lo; k < hi; ++k) {
    w += live_[k].dir;
    if (wind == 0) wind = w;
    if (w != 0 && w != wind) return false;
  }
  return true;
}

bool SimpleOutline::kept_apart(std::span<const Chain> chains, const ChainPoint* points, bool several) {
  // Two chains need no sweep: they are followed beside each other from the second's top, if they
  // share heights.
  if (chains.size() == 2) {
    const Chain& c = chains[1];
    if (!(c.y0 < chains[0].y1)) return true;
    Live a = live_of(chains[0], points, false);
    Live b = live_of(c, points, false);
    const int side = side_of(a, b.p);
    return side != 0 && (side > 0 ? apart(a, b, c.y0) : apart(b, a, c.y0));
  }
  // A sweep down the outline keeping the chains it crosses in order: the first place two chains
  // meet is one where they lie next to each other, so only chains that come to lie next to each
  // other (one starting beside another, or one between them ending) are followed, from there on.
  if (live_.size() < chains.size()) live_.resize(chains.size());
  Live* const live = live_.data();
  std::size_t count = 0;  // how many it crosses
  std::size_t next = 0;
  // The first of the live chains that end highest, and where it ends.
  std::size_t ending = 0;
  float end_y = INFINITY;
  // The chains placed at the height being swept, [fresh_lo, fresh_hi] of live holding them all.
  bool placed = false;
  std::size_t fresh_lo = 0;
  std::size_t fresh_hi = 0;
  // The top of the chain placed last, and where in live.
  const ChainPoint* last_top = nullptr;
  std::size_t last_at = 0;
  // How many times, and which way, the outlines wind round what they hold; 0 until known.
  float wind = 0;
  while (next < chains.size() || count > 0) {
    if (!(next < chains.size() && chains[next].y0 < end_y)) {
      // The one ending leaves, those after it closing up, and the next to end is found on the way.
      const float y = end_y;
      const std::size_t gone = ending;
      --count;
      if (gone < count && live[gone + 1].y1 == y) {
        // The one after it ends there too (as the other chain to a bottom does): in its place it
        // is the first of those that end highest, none before it ending so high, and it shares no
        // heights below with the one it comes beside.
        for (std::size_t i = gone; i < count; ++i) live[i] = live[i + 1];
        continue;
      }
      ending = 0;
      end_y = INFINITY;
      for (std::size_t i = 0; i < gone; ++i) {
        const float y1 = live[i].y1;
        ending = y1 < end_y ? i : ending;
        end_y = min_of(end_y, y1);
      }
      for (std::size_t i = gone; i < count; ++i) {
        live[i] = live[i + 1];
        const float y1 = live[i].y1;
        ending = y1 < end_y ? i : ending;
        end_y = min_of(end_y, y1);
      }
      if (gone > 0 && gone < count && !apart(live[gone - 1], live[gone], y)) return false;
      continue;
    }
    const Chain& c = chains[next++];
    const ChainPoint* p = points + c.first;
    const float y = c.y0;
    std::size_t i = 0;
    if (placed && p[0].x == last_top->x) {
      // The other chain from the top just placed (its ends paired up, no third starts there) goes
      // beside that one: every other chain keeps to the side of it it keeps to of that one.
      const int side = side_of(live[last_at], p);
      if (side == 0) return false;
      i = last_at + (side > 0);
    } else {
      for (; i < count; ++i) {
        const int side = side_of(live[i], p);
        if (side == 0) return false;
        if (side < 0) break;
      }
    }
    last_top = p;
    last_at = i;
    for (std::size_t k = count; k > i; --k) live[k] = live[k - 1];
    live[i] = live_of(c, points, true);
    ++count;
    if (c.y1 < end_y || (c.y1 == end_y && i <= ending)) {
      ending = i;
      end_y = c.y1;
    } else if (i <= ending) {
      ++ending;
    }
    if (!placed) {
      placed = true;
      fresh_lo = fresh_hi = i;
    } else if (i <= fresh_lo) {
      fresh_lo = i;
      ++fresh_hi;
    } else if (i <= fresh_hi) {
      ++fresh_hi;
    } else {
      fresh_hi = i;
    }
    // The new chains' neighbours are followed once all chains starting here are in: one starting
    // beside another comes between it and the neighbour on that side.
    if (next < chains.size() && chains[next].y0 == y) continue;
    for (std::size_t k = fresh_lo > 0 ? fresh_lo - 1 : 0; k <= fresh_hi && k + 1 < count; ++k) {
      if ((live[k].fresh || live[k + 1].fresh) && !apart(live[k], live[k + 1], y)) return false;
    }
    for (std::size_t k = fresh_lo; k <= fresh_hi; ++k) live[k].fresh = false;
    // One outline winds once round what it holds. Of several, the regions the new chains open are
    // checked: each wound no times, or as the first region they wind round.
    if (several && !wound_once(fresh_lo, fresh_hi, wind)) return false;
    placed = false;
  }
  return true;
}
}  // namespace platform::vector::raster
