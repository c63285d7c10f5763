#include "paint.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "span_ops.hpp"

namespace platform::vector::raster {
namespace {
struct Premul {
  float r, g, b, a;
};

Premul premul(const Color& c) { return {c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

std::uint32_t pack(const Premul& c) {
  auto q = [](float v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  const unsigned a = q(c.a);
  return span::pack(std::min(q(c.r), a), std::min(q(c.g), a), std::min(q(c.b), a), a);
}

// The ramp's colour at t in [0, 1]; below 0 (and NaN) the first colour, from 1 on the last. Without
// hard stops (`kJumps` false) the nearest entry, else the neighbour on t's side of a jump between.
template <bool kJumps>
std::uint32_t lookup(const Ramp& ramp, double t) {
  if (!(t > 0)) return ramp.front();  // NaN too
  if (t >= 1) return ramp.back();
  auto i = static_cast<std::size_t>(t * (kRampSize - 1) + 0.5);
  if constexpr (kJumps) {
    const float s = ramp.jump[i];
    if (s != Ramp::kNoJump) {
      // The entry's side of the jump, as `build_ramp` decided it.
      const bool entry_after = static_cast<float>(i) / (kRampSize - 1) >= s;
      if (t < s && entry_after) {
        --i;
      } else if (t >= s && !entry_after) {
        ++i;
      }
    }
  }
  return ramp.px[i];
}

// The texel index an extend rule gives for index `i` of an axis of `n` texels.
int extend_index(long i, int n, Extend e) {
  switch (e) {
    case Extend::Pad: return static_cast<int>(std::clamp<long>(i, 0, n - 1));
    case Extend::Repeat: {
      const long m = i % n;
      return static_cast<int>(m < 0 ? m + n : m);
    }
    case Extend::Reflect: {
      const long period = 2L * n;
      long m = i % period;
      if (m < 0) m += period;
      return static_cast<int>(m < n ? m : period - 1 - m);
    }
  }
  return 0;
}

long floor_index(double v) {
  // Far-off texels all extend to the same few indices; keep the conversion defined.
  return static_cast<long>(std::floor(std::clamp(v, -1e15, 1e15)));
}

// The largest t whose circle passes through p with a radius ≥ 0, none when no circle does
// (the two-point conical gradient's rule).
bool radial_t(const std::array<double, 6>& g, geom::Point p, double& t) {
  const double cdx = g[3] - g[0];
  const double cdy = g[4] - g[1];
  const double dr = g[5] - g[2];
  const double pdx = p.x - g[0];
  const double pdy = p.y - g[1];
  const double a = cdx * cdx + cdy * cdy - dr * dr;
  const double b = pdx * cdx + pdy * cdy + g[2] * dr;
  const double c = pdx * pdx + pdy * pdy - g[2] * g[2];
  if (std::abs(a) < 1e-12) {
    if (b == 0) return false;
    t = c / (2 * b);
    return g[2] + t * dr >= 0;
  }
  const double disc = b * b - a * c;
  if (disc < 0) return false;
  const double sq = std::sqrt(disc);
  const double t1 = (b + sq) / a;
  const double t2 = (b - sq) / a;
  const double hi = std::max(t1, t2);
  const double lo = std::min(t1, t2);
  if (g[2] + hi * dr >= 0) {
    t = hi;
    return true;
  }
  if (g[2] + lo * dr >= 0) {
    t = lo;
    return true;
  }
  return false;
}
}  // namespace

void build_ramp(std::span<const ColorStop> stops, Ramp& ramp) {
  ramp.jump.fill(Ramp::kNoJump);
  ramp.has_jumps = false;
  if (stops.empty()) {
    ramp.px.fill(0);
    return;
  }
  std::size_t k = 0;
  for (int i = 0; i < kRampSize; ++i) {
    const float t = static_cast<float>(i) / (kRampSize - 1);
    while (k + 1 < stops.size() && stops[k + 1].offset <= t) ++k;
    Color c;
    if (t <= stops.front().offset) {
      c = stops.front().color;
    } else if (k + 1 >= stops.size()) {
      c = stops.back().color;
    } else {
      const Color& a = stops[k].color;
      const Color& b = stops[k + 1].color;
      const float span = stops[k + 1].offset - stops[k].offset;
      const float u = span > 0 ? (t - stops[k].offset) / span : 1.0f;
      c = {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u, a.a + (b.a - a.a) * u};
    }
    ramp.px[static_cast<std::size_t>(i)] = pack(premul(c));
  }
  // A hard stop s lies within half a step of the entry nearest to it.
  for (std::size_t j = 1; j < stops.size(); ++j) {
    const float s = stops[j].offset;
    if (s != stops[j - 1].offset || stops[j].color == stops[j - 1].color || !(s > 0 && s < 1)) continue;
    ramp.jump[static_cast<std::size_t>(s * (kRampSize - 1) + 0.5f)] = s;
    ramp.has_jumps = true;
  }
}

double apply_extend(double t, Extend extend) {
  switch (extend) {
    case Extend::Pad: return std::clamp(t, 0.0, 1.0);
    case Extend::Repeat: return t - std::floor(t);
    case Extend::Reflect: {
      const double m = t - 2.0 * std::floor(t / 2.0);
      return m > 1.0 ? 2.0 - m : m;
    }
  }
  return 0.0;
}

namespace {
template <bool kJumps>
void fetch_gradient(const GradientPaint& paint, int x, int y, int n, std::uint32_t* out) {
  const geom::Affine& m = paint.device_to_local;
  const Ramp& ramp = *paint.ramp;
  const auto& g = paint.g;
  const geom::Point p0 = m * geom::Point{x + 0.5, y + 0.5};
  const geom::Vec2 step{m.a, m.b};
  switch (paint.kind) {
    case GradientKind::Linear: {
      const double dx = g[2] - g[0];
      const double dy = g[3] - g[1];
      const double len2 = dx * dx + dy * dy;
      if (!(len2 > 0)) {
        std::fill(out, out + n, lookup<kJumps>(ramp, apply_extend(0.0, paint.extend)));
        return;
      }
      // t is num / |d|², num carried along the row in the gradient's own units, where whole steps
      // of the row stay exact.
      double num = (p0.x - g[0]) * dx + (p0.y - g[1]) * dy;
      const double dnum = step.x * dx + step.y * dy;
      const double k = 1 / len2;
      if (paint.extend != Extend::Repeat) {
        for (int i = 0; i < n; ++i, num += dnum)
          out[i] = lookup<kJumps>(ramp, apply_extend(num * k, paint.extend));
        return;
      }
      for (int i = 0; i < n; ++i, num += dnum) {
        const double t = num * k;
        double frac = t - std::floor(t);
        if (!(frac > 1e-9 && frac < 1 - 1e-9)) [[unlikely]] {
          // Next to a whole t the product by 1/|d|² can fall an ulp to its wrong side; the numerator
          // itself says which side the pixel is on, so the repeat starts over on its own pixel.
          const double whole = std::round(t);
          frac = num < whole * len2 ? std::min(1.0, 1 + (t - whole)) : std::max(0.0, t - whole);
        }
        out[i] = lookup<kJumps>(ramp, frac);
      }
      return;
    }
    case GradientKind::Radial: {
      geom::Point p = p0;
      for (int i = 0; i < n; ++i, p = p + step) {
        double t = 0;
        out[i] = radial_t(g, p, t) ? lookup<kJumps>(ramp, apply_extend(t, paint.extend)) : 0;
      }
      return;
    }
    case GradientKind::Sweep: {
      const double span = g[3] - g[2];
      geom::Point p = p0;
      for (int i = 0; i < n; ++i, p = p + step) {
        double angle = std::atan2(p.y - g[1], p.x - g[0]);
        if (angle < 0) angle += 2 * std::numbers::pi;
        const double t = span != 0 ? (angle - g[2]) / span : (angle >= g[2] ? 1.0 : 0.0);
        out[i] = lookup<kJumps>(ramp, apply_extend(t, paint.extend));
      }
      return;
    }
  }
}
}  // namespace

void fetch(const GradientPaint& paint, int x, int y, int n, std::uint32_t* out) {
  if (paint.ramp->has_jumps) {
    fetch_gradient<true>(paint, x, y, n, out);
  } else {
    fetch_gradient<false>(paint, x, y, n, out);
  }
}

void fetch(const ImagePaint& paint, int x, int y, int n, std::uint32_t* out) {
  const PixelBlock& img = *paint.image;
  auto texel = [&](long tx, long ty) {
    return img.px[static_cast<std::size_t>(extend_index(ty, img.height, paint.y_extend)) * static_cast<std::size_t>(img.width) +
                  static_cast<std::size_t>(extend_index(tx, img.width, paint.x_extend))];
  };
  const geom::Affine& m = paint.device_to_image;
  geom::Point p = m * geom::Point{x + 0.5, y + 0.5};
  const geom::Vec2 step{m.a, m.b};
  if (!paint.bilinear && step.x == 1 && step.y == 0) {
    // One texel a pixel along one texel row: a copy where the row lies inside the image.
    const long ty = floor_index(p.y);
    const long tx = floor_index(p.x);
    const long in0 = std::clamp<long>(-tx, 0, n);
    const long in1 = std::clamp<long>(img.width - tx, in0, n);
    for (long i = 0; i < in0; ++i) out[i] = texel(tx + i, ty);
    if (in1 > in0) {
      const std::uint32_t* row = img.px.data() +
                                 static_cast<std::size_t>(extend_index(ty, img.height, paint.y_extend)) * static_cast<std::size_t>(img.width);
      std::memcpy(out + in0, row + tx + in0, static_cast<std::size_t>(in1 - in0) * sizeof(std::uint32_t));
    }
    for (long i = in1; i < n; ++i) out[i] = texel(tx + i, ty);
    return;
  }
  for (int i = 0; i < n; ++i, p = p + step) {
    if (!paint.bilinear) {
      out[i] = texel(floor_index(p.x), floor_index(p.y));
      continue;
    }
    const double fx = p.x - 0.5;
    const double fy = p.y - 0.5;
    const long ix = floor_index(fx);
    const long iy = floor_index(fy);
    const auto tx = static_cast<unsigned>(std::clamp(fx - static_cast<double>(ix), 0.0, 1.0) * 256 + 0.5);
    const auto ty = static_cast<unsigned>(std::clamp(fy - static_cast<double>(iy), 0.0, 1.0) * 256 + 0.5);
    const std::uint32_t t[4] = {texel(ix, iy), texel(ix + 1, iy), texel(ix, iy + 1), texel(ix + 1, iy + 1)};
    const unsigned w[4] = {(256 - tx) * (256 - ty), tx * (256 - ty), (256 - tx) * ty, tx * ty};
    std::uint32_t px = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      unsigned v = 0;
      for (int k = 0; k < 4; ++k) v += w[k] * ((t[k] >> shift) & 0xff);
      px |= ((v + 32768) >> 16) << shift;
    }
    out[i] = px;
  }
}
}  // namespace platform::vector::raster
