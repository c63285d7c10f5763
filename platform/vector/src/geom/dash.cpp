#include "platform/vector/geom/stroke.hpp"

#include <cmath>

#include "platform/vector/geom/flatten.hpp"

namespace platform::vector::geom {
namespace {
struct Dasher {
  std::vector<double> pattern;
  double total = 0;
  double start_phase = 0;
  BezPath& out;

  std::size_t index = 0;
  double left = 0;  // length left in the current pattern entry
  bool pen_down = false;

  bool on() const { return index % 2 == 0; }

  void restart(Point p) {
    index = 0;
    double phase = start_phase;
    while (phase >= pattern[index]) {
      phase -= pattern[index];
      index = (index + 1) % pattern.size();
    }
    left = pattern[index] - phase;
    pen_down = false;
    if (on()) begin(p);
  }

  void begin(Point p) {
    out.move_to(p);
    pen_down = true;
  }

  void walk(Point a, Point b) {
    double len = a.distance(b);
    if (len <= 0) return;
    double done = 0;
    while (len - done > left) {
      done += left;
      const Point cut = a.lerp(b, done / len);
      if (on()) {
        out.line_to(cut);
        pen_down = false;
      }
      index = (index + 1) % pattern.size();
      left = pattern[index];
      if (on()) begin(cut);
    }
    left -= len - done;
    if (on()) {
      if (!pen_down) begin(a.lerp(b, done / len));
      out.line_to(b);
    }
  }
};
}  // namespace

BezPath dash(const BezPath& path, const Dash& d, double tolerance) {
  double total = 0;
  for (const double v : d.pattern) {
    if (!(v >= 0) || !std::isfinite(v)) return path;
    total += v;
  }
  if (!(total > 0) || !std::isfinite(d.offset)) return path;
  std::vector<double> pattern = d.pattern;
  if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), d.pattern.begin(), d.pattern.end());
  total = 0;
  for (const double v : pattern) total += v;
  double phase = std::fmod(d.offset, total);
  if (phase < 0) phase += total;

  BezPath out;
  Dasher dasher{pattern, total, phase, out};
  for (const Polyline& pl : flatten(path, tolerance)) {
    if (pl.points.empty()) continue;
    dasher.restart(pl.points.front());
    for (std::size_t i = 1; i < pl.points.size(); ++i) dasher.walk(pl.points[i - 1], pl.points[i]);
    if (pl.closed) dasher.walk(pl.points.back(), pl.points.front());
  }
  return out;
}
}  // namespace platform::vector::geom
