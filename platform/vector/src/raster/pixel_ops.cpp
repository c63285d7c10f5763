#include "pixel_ops.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::vector::raster {
namespace {
std::uint32_t pack(double r, double g, double b, double a) {
  auto q = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return (q(a) << 24) | (q(r) << 16) | (q(g) << 8) | q(b);
}

Rgba unpack(std::uint32_t p) {
  return {((p >> 16) & 0xff) / 255.0f, ((p >> 8) & 0xff) / 255.0f, (p & 0xff) / 255.0f, (p >> 24) / 255.0f};
}

// Standard normal cumulative distribution at x / sigma.
double phi(double x, double sigma) { return 0.5 * (1.0 + std::erf(x / (sigma * std::numbers::sqrt2))); }

float separable(Mix mix, float cb, float cs) {
  switch (mix) {
    case Mix::Normal: return cs;
    case Mix::Multiply: return cb * cs;
    case Mix::Screen: return cb + cs - cb * cs;
    case Mix::Overlay: return cb <= 0.5f ? cs * 2 * cb : separable(Mix::Screen, cs, 2 * cb - 1);
    case Mix::Darken: return std::min(cb, cs);
    case Mix::Lighten: return std::max(cb, cs);
    case Mix::ColorDodge:
      if (cb == 0) return 0;
      if (cs >= 1) return 1;
      return std::min(1.0f, cb / (1 - cs));
    case Mix::ColorBurn:
      if (cb >= 1) return 1;
      if (cs <= 0) return 0;
      return 1 - std::min(1.0f, (1 - cb) / cs);
    case Mix::HardLight: return cs <= 0.5f ? cb * 2 * cs : separable(Mix::Screen, cb, 2 * cs - 1);
    case Mix::SoftLight: {
      if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
      const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case Mix::Difference: return std::abs(cb - cs);
    case Mix::Exclusion: return cb + cs - 2 * cb * cs;
    default: return cs;
  }
}

struct Rgb {
  float r, g, b;
};
float lum(Rgb c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
Rgb clip_color(Rgb c) {
  const float l = lum(c);
  const float n = std::min({c.r, c.g, c.b});
  const float x = std::max({c.r, c.g, c.b});
  if (n < 0) c = {l + (c.r - l) * l / (l - n), l + (c.g - l) * l / (l - n), l + (c.b - l) * l / (l - n)};
  if (x > 1) c = {l + (c.r - l) * (1 - l) / (x - l), l + (c.g - l) * (1 - l) / (x - l), l + (c.b - l) * (1 - l) / (x - l)};
  return c;
}
Rgb set_lum(Rgb c, float l) {
  const float d = l - lum(c);
  return clip_color({c.r + d, c.g + d, c.b + d});
}
float sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
Rgb set_sat(Rgb c, float s) {
  float* v[3] = {&c.r, &c.g, &c.b};
  std::sort(v, v + 3, [](float* a, float* b) { return *a < *b; });
  float& mn = *v[0];
  float& md = *v[1];
  float& mx = *v[2];
  if (mx > mn) {
    md = (md - mn) * s / (mx - mn);
    mx = s;
  } else {
    md = mx = 0;
  }
  mn = 0;
  return c;
}

Rgb mix_colors(Mix mix, Rgb cb, Rgb cs) {
  switch (mix) {
    case Mix::Hue: return set_lum(set_sat(cs, sat(cb)), lum(cb));
    case Mix::Saturation: return set_lum(set_sat(cb, sat(cs)), lum(cb));
    case Mix::Color: return set_lum(cs, lum(cb));
    case Mix::Luminosity: return set_lum(cb, lum(cs));
    default: return {separable(mix, cb.r, cs.r), separable(mix, cb.g, cs.g), separable(mix, cb.b, cs.b)};
  }
}
}  // namespace

void build_ramp(std::span<const ColorStop> stops, Ramp& ramp) {
  if (stops.empty()) {
    ramp.fill(0);
    return;
  }
  auto premul = [](const Color& c) { return Rgba{c.r * c.a, c.g * c.a, c.b * c.a, c.a}; };
  std::size_t k = 0;
  for (int i = 0; i < kRampSize; ++i) {
    const float t = static_cast<float>(i) / (kRampSize - 1);
    while (k + 1 < stops.size() && stops[k + 1].offset <= t) ++k;
    Rgba c;
    if (t <= stops.front().offset) {
      c = premul(stops.front().color);
    } else if (k + 1 >= stops.size()) {
      c = premul(stops.back().color);
    } else {
      const Rgba a = premul(stops[k].color);
      const Rgba b = premul(stops[k + 1].color);
      const float span = stops[k + 1].offset - stops[k].offset;
      const float u = span > 0 ? (t - stops[k].offset) / span : 1.0f;
      c = {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u, a.a + (b.a - a.a) * u};
    }
    ramp[static_cast<std::size_t>(i)] = pack(c.r, c.g, c.b, c.a);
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

void fill_sweep(std::uint32_t* pixels, int stride_words, PixelBox box, const geom::Affine& device_to_local,
                const SweepGradient& sweep, Extend extend, const Ramp& ramp) {
  const double span = static_cast<double>(sweep.end_angle) - sweep.start_angle;
  for (int y = box.y0; y < box.y1; ++y) {
    std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride_words;
    for (int x = box.x0; x < box.x1; ++x) {
      const geom::Point p = device_to_local * geom::Point{x + 0.5, y + 0.5};
      double angle = std::atan2(p.y - sweep.center.y, p.x - sweep.center.x);
      if (angle < 0) angle += 2 * std::numbers::pi;
      double t = span != 0 ? (angle - sweep.start_angle) / span : (angle >= sweep.start_angle ? 1.0 : 0.0);
      t = apply_extend(t, extend);
      row[x] = ramp[static_cast<std::size_t>(std::lround(t * (kRampSize - 1)))];
    }
  }
}

double blurred_rrect_coverage(const geom::Rect& rect, double radius, double sigma, double x, double y) {
  const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
  auto row_integral = [&](double yy) {
    double inset = 0;
    if (r > 0) {
      double dy = 0;
      if (yy < rect.y0 + r) dy = rect.y0 + r - yy;
      else if (yy > rect.y1 - r) dy = yy - (rect.y1 - r);
      dy = std::min(dy, r);
      inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
    }
    return phi(rect.x1 - inset - x, sigma) - phi(rect.x0 + inset - x, sigma);
  };
  const double a = std::max(rect.y0, y - 3 * sigma);
  const double b = std::min(rect.y1, y + 3 * sigma);
  if (!(b > a)) return 0.0;
  if (r == 0) return row_integral(y) * (phi(b - y, sigma) - phi(a - y, sigma));
  // Vertical direction: sub-intervals weighted by their exact Gaussian mass.
  constexpr int kSamples = 8;
  double sum = 0;
  for (int i = 0; i < kSamples; ++i) {
    const double lo = a + (b - a) * i / kSamples;
    const double hi = a + (b - a) * (i + 1) / kSamples;
    sum += (phi(hi - y, sigma) - phi(lo - y, sigma)) * row_integral((lo + hi) / 2);
  }
  return sum;
}

void luminance_to_alpha(const std::uint32_t* src, int src_stride_words, std::uint8_t* dst, int dst_stride, int width,
                        int height, float alpha) {
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* s = src + static_cast<std::ptrdiff_t>(y) * src_stride_words;
    std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dst_stride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = s[x];
      const double l = 0.2126 * ((p >> 16) & 0xff) + 0.7152 * ((p >> 8) & 0xff) + 0.0722 * (p & 0xff);
      d[x] = static_cast<std::uint8_t>(std::lround(std::clamp(l * alpha, 0.0, 255.0)));
    }
  }
}

Rgba blend_pixel(Rgba src, Rgba dst, BlendMode blend) {
  const float as = src.a;
  const float ab = dst.a;
  Rgba s = src;
  if (blend.mix != Mix::Normal && as > 0) {
    // Unpremultiply, mix with the backdrop, then weigh by the backdrop's coverage.
    const Rgb cs{src.r / as, src.g / as, src.b / as};
    const Rgb cb = ab > 0 ? Rgb{dst.r / ab, dst.g / ab, dst.b / ab} : Rgb{0, 0, 0};
    const Rgb m = mix_colors(blend.mix, cb, cs);
    s = {((1 - ab) * cs.r + ab * m.r) * as, ((1 - ab) * cs.g + ab * m.g) * as, ((1 - ab) * cs.b + ab * m.b) * as, as};
  }
  float fa = 0;
  float fb = 0;
  switch (blend.compose) {
    case Compose::Clear: fa = 0, fb = 0; break;
    case Compose::Copy: fa = 1, fb = 0; break;
    case Compose::Dest: fa = 0, fb = 1; break;
    case Compose::SrcOver: fa = 1, fb = 1 - as; break;
    case Compose::DestOver: fa = 1 - ab, fb = 1; break;
    case Compose::SrcIn: fa = ab, fb = 0; break;
    case Compose::DestIn: fa = 0, fb = as; break;
    case Compose::SrcOut: fa = 1 - ab, fb = 0; break;
    case Compose::DestOut: fa = 0, fb = 1 - as; break;
    case Compose::SrcAtop: fa = ab, fb = 1 - as; break;
    case Compose::DestAtop: fa = 1 - ab, fb = as; break;
    case Compose::Xor: fa = 1 - ab, fb = 1 - as; break;
    case Compose::Plus:
    case Compose::PlusLighter: fa = 1, fb = 1; break;
  }
  auto c = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return {c(fa * s.r + fb * dst.r), c(fa * s.g + fb * dst.g), c(fa * s.b + fb * dst.b), c(fa * s.a + fb * dst.a)};
}

void composite(std::uint32_t* dst, int dst_stride_words, const std::uint32_t* src, int src_stride_words,
               const std::uint8_t* coverage, int coverage_stride, int width, int height, BlendMode blend, float alpha) {
  for (int y = 0; y < height; ++y) {
    std::uint32_t* d = dst + static_cast<std::ptrdiff_t>(y) * dst_stride_words;
    const std::uint32_t* s = src + static_cast<std::ptrdiff_t>(y) * src_stride_words;
    const std::uint8_t* m = coverage + static_cast<std::ptrdiff_t>(y) * coverage_stride;
    for (int x = 0; x < width; ++x) {
      if (m[x] == 0) continue;
      Rgba sp = unpack(s[x]);
      sp = {sp.r * alpha, sp.g * alpha, sp.b * alpha, sp.a * alpha};
      const Rgba dp = unpack(d[x]);
      const Rgba out = blend_pixel(sp, dp, blend);
      const float k = m[x] / 255.0f;
      d[x] = pack(dp.r + (out.r - dp.r) * k, dp.g + (out.g - dp.g) * k, dp.b + (out.b - dp.b) * k,
                  dp.a + (out.a - dp.a) * k);
    }
  }
}
}  // namespace platform::vector::raster
