#include "damage.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/vector/rasteriser.hpp"

namespace platform::vector::raster {
namespace {
// Myers' greedy search for the shortest edit script between a and b, keeping each step's furthest
// reaching paths to walk back along; marks the commands of each side the script keeps. False when
// it needs more than `limit` edits.
bool mark_common(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b, std::size_t limit,
                 std::vector<bool>& in_a, std::vector<bool>& in_b) {
  const long n = static_cast<long>(a.size());
  const long m = static_cast<long>(b.size());
  const long most = std::min<long>(n + m, static_cast<long>(limit));
  // trace[d] holds, for diagonals k in [-d, d], the furthest x reached after d edits (index k + d).
  std::vector<std::vector<long>> trace;
  std::vector<long> v(static_cast<std::size_t>(2 * most + 3), 0);
  const long off = most + 1;
  long found = -1;
  // Diagonal k's slot in v; off + k >= 0 for every k within [-most - 1, most + 1].
  auto at_k = [&](long k) -> long& { return v[static_cast<std::size_t>(off + k)]; };
  for (long d = 0; d <= most && found < 0; ++d) {
    for (long k = -d; k <= d; k += 2) {
      long x = (k == -d || (k != d && at_k(k - 1) < at_k(k + 1))) ? at_k(k + 1) : at_k(k - 1) + 1;
      long y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      at_k(k) = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
    trace.emplace_back(v.begin() + (off - d), v.begin() + (off + d + 1));
  }
  if (found < 0) return false;
  long x = n;
  long y = m;
  for (long d = found; d >= 0; --d) {
    const long k = x - y;
    auto at = [&](long dd, long kk) { return trace[static_cast<std::size_t>(dd)][static_cast<std::size_t>(kk + dd)]; };
    long prev_x = 0;
    long prev_k = 0;
    if (d > 0) {
      prev_k = (k == -d || (k != d && at(d - 1, k - 1) < at(d - 1, k + 1))) ? k + 1 : k - 1;
      prev_x = at(d - 1, prev_k);
    }
    const long prev_y = prev_x - prev_k;
    // The diagonal run back to where this step's edit ended.
    const long start_x = d > 0 ? (prev_k == k + 1 ? prev_x : prev_x + 1) : 0;
    while (x > start_x) {
      --x;
      --y;
      in_a[static_cast<std::size_t>(x)] = true;
      in_b[static_cast<std::size_t>(y)] = true;
    }
    x = prev_x;
    y = prev_y;
  }
  return true;
}
}  // namespace

std::optional<std::vector<PixelBox>> changed_boxes(const CommandList& before, const CommandList& now,
                                                   std::size_t limit) {
  // The runs both frames begin and end with need no search.
  std::size_t head = 0;
  const std::size_t least = std::min(before.signs.size(), now.signs.size());
  while (head < least && before.signs[head] == now.signs[head]) ++head;
  std::size_t tail = 0;
  while (tail < least - head &&
         before.signs[before.signs.size() - 1 - tail] == now.signs[now.signs.size() - 1 - tail]) {
    ++tail;
  }
  const auto a = before.signs.subspan(head, before.signs.size() - head - tail);
  const auto b = now.signs.subspan(head, now.signs.size() - head - tail);
  std::vector<bool> in_a(a.size(), false), in_b(b.size(), false);
  if (!mark_common(a, b, limit, in_a, in_b)) return std::nullopt;
  std::vector<PixelBox> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!in_a[i] && !before.boxes[head + i].empty()) out.push_back(before.boxes[head + i]);
  }
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (!in_b[i] && !now.boxes[head + i].empty()) out.push_back(now.boxes[head + i]);
  }
  return out;
}
}  // namespace platform::vector::raster

namespace platform::vector {
namespace {
std::uint64_t area(const PixelRect& r) { return std::uint64_t{r.width} * r.height; }

PixelRect bounds(const PixelRect& a, const PixelRect& b) {
  const std::uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const std::uint32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}
}  // namespace

std::vector<PixelRect> join_rects(std::vector<PixelRect> rects, std::size_t most) {
  std::erase_if(rects, [](const PixelRect& r) { return r.width == 0 || r.height == 0; });
  // Joins the pair whose bounding box grows least over their own areas while that growth is
  // nothing (one holds the other, or they overlap enough) or there are too many.
  while (rects.size() > 1) {
    std::size_t bi = 0, bj = 0;
    std::int64_t best = INT64_MAX;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const auto grow = static_cast<std::int64_t>(area(bounds(rects[i], rects[j]))) -
                          static_cast<std::int64_t>(area(rects[i]) + area(rects[j]));
        if (grow < best) {
          best = grow;
          bi = i;
          bj = j;
        }
      }
    }
    if (best > 0 && rects.size() <= most) break;
    rects[bi] = bounds(rects[bi], rects[bj]);
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
  }
  return rects;
}
}  // namespace platform::vector
