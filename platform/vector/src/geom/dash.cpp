#include "platform/vector/geom/stroke.hpp"

#include <cmath>

#include "platform/vector/geom/flatten.hpp"

namespace platform::vector::geom {
namespace {
// More dashes than any drawing shows; a finer pattern over a longer path is drawn solid.
constexpr double kMaxDashes = 100000;

double length_of(const std::vector<Polyline>& lines) {
  double total = 0;
  for (const Polyline& pl : lines) {
    for (std::size_t i = 1; i < pl.points.size(); ++i) total += pl.points[i - 1].distance(pl.points[i]);
    if (pl.closed && pl.points.size() > 1) total += pl.points.back().distance(pl.points.front());
  }
  return total;
}

struct Dasher {
  std::vector<double> pattern;
  double total = 0;
  double start_phase = 0;
  BezPath out;  // the current sub-path's dashes

  std::size_t index = 0;
  double left = 0;  // length left in the current pattern entry
  bool pen_down = false;
  // Elements [0, first_end) of `out` are the dash that starts at the sub-path's start point, once
  // it has ended; 0 while it runs on or when the sub-path starts off.
  std::size_t first_end = 0;
  bool starts_on = false;

  bool on() const { return index % 2 == 0; }

  void restart(Point p) {
    out.clear();
    index = 0;
    double phase = start_phase;
    // A zero-length dash passed over exactly at the start point is still a dash: its caps show.
    bool dot = false;
    while (phase >= pattern[index]) {
      dot = dot || (on() && phase == 0);
      phase -= pattern[index];
      index = (index + 1) % pattern.size();
    }
    left = pattern[index] - phase;
    pen_down = false;
    first_end = 0;
    starts_on = on();
    if (on()) {
      begin(p);
    } else if (dot) {
      out.move_to(p);
      out.line_to(p);
    }
  }

  void begin(Point p) {
    out.move_to(p);
    pen_down = true;
  }

  void lift() {
    pen_down = false;
    if (starts_on && first_end == 0) first_end = out.size();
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
        lift();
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

  // Ends an open sub-path at `end`. A dash due to start exactly there is a zero-length dash, which
  // shows as its caps.
  void end_open(Point end, BezPath& result) {
    if (!on() && left <= 1e-9 * total) {
      out.move_to(end);
      out.line_to(end);
    }
    result.extend(out);
  }

  // Ends a closed sub-path. When a dash runs over the start point, its two halves are one dash, so
  // the corner there is joined; a dash round the whole loop stays a closed sub-path.
  void end_closed(BezPath& result) {
    if (!(starts_on && on() && pen_down)) {
      result.extend(out);
      return;
    }
    if (first_end == 0) {
      out.close_path();
      result.extend(out);
      return;
    }
    const auto& els = out.elements();
    for (std::size_t i = first_end; i < els.size(); ++i) result.push(els[i]);
    for (std::size_t i = 1; i < first_end; ++i) result.push(els[i]);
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

  const std::vector<Polyline> lines = flatten(path, tolerance);
  if (!(length_of(lines) / total * static_cast<double>(pattern.size()) <= kMaxDashes)) return path;
  BezPath out;
  Dasher dasher{pattern, total, phase, {}};
  for (const Polyline& pl : lines) {
    if (pl.points.empty()) continue;
    dasher.restart(pl.points.front());
    for (std::size_t i = 1; i < pl.points.size(); ++i) dasher.walk(pl.points[i - 1], pl.points[i]);
    if (pl.closed) {
      dasher.walk(pl.points.back(), pl.points.front());
      dasher.end_closed(out);
    } else {
      dasher.end_open(pl.points.back(), out);
    }
  }
  return out;
}
}  // namespace platform::vector::geom
