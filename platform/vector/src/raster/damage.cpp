#include "damage.hpp"

#include <algorithm>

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
  for (long d = 0; d <= most && found < 0; ++d) {
    for (long k = -d; k <= d; k += 2) {
      long x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1] : v[off + k - 1] + 1;
      long y = x - k;
      while (x < n && y < m && a[x] == b[y]) {
        ++x;
        ++y;
      }
      v[off + k] = x;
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
