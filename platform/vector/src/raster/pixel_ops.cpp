/*
 * Works on rows of premultiplied pixels in place. A composited pixel is unpacked to floats, the
 * source is scaled by the layer alpha, mixed with the backdrop and composed, and the result is
 * then faded in over the old pixel by coverage. Mixing needs unpremultiplied colour, so that step
 * divides alpha out and multiplies it back. Luminance masking takes a shorter path: it derives one
 * factor per pixel and scales the packed destination bytes by it.
 */
#include "pixel_ops.hpp"

#include <algorithm>
#include <cmath>

#include "span_ops.hpp"

namespace platform::vector::raster {
namespace {
// One premultiplied RGBA pixel in [0, 1].
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// The clamp keeps a channel within its byte, and rounding is to nearest: 0.5 becomes 127.5, stored
// as 128.
std::uint32_t pack(const Rgba& c) {
  auto q = [](float v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return span::pack(q(c.r), q(c.g), q(c.b), q(c.a));
}

Rgba unpack(std::uint32_t p) {
  auto channel = [p](int shift) { return static_cast<float>((p >> shift) & 0xff) / 255.0f; };
  return {channel(0), channel(8), channel(16), channel(24)};
}

// Composes for which a transparent source leaves the backdrop as it is.
bool keeps_dest_under_nothing(Compose c) {
  // With a source alpha of 0 these give the backdrop a weight of 1 in `blend_pixel`. The rest,
  // such as Copy or SrcIn, give it 0 and erase it, so their empty pixels must still be composited.
  switch (c) {
    case Compose::Dest:
    case Compose::SrcOver:
    case Compose::DestOver:
    case Compose::DestOut:
    case Compose::SrcAtop:
    case Compose::Xor:
    case Compose::Plus:
    case Compose::PlusLighter: return true;
    default: return false;
  }
}

float separable(Mix mix, float cb, float cs) {
  switch (mix) {
    case Mix::Normal: return cs;
    case Mix::Multiply: return cb * cs;
    case Mix::Screen: return cb + cs - cb * cs;
    // Hard light with the roles swapped: cb 0.75 and cs 0.5 screen 0.5 with 0.5, giving 0.75.
    case Mix::Overlay: return cb <= 0.5f ? cs * 2 * cb : separable(Mix::Screen, cs, 2 * cb - 1);
    case Mix::Darken: return std::min(cb, cs);
    case Mix::Lighten: return std::max(cb, cs);
    case Mix::ColorDodge:
      // Tested before `cs` so that black stays black even under a full source; the next test keeps
      // the divisor above zero.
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
// Pulls the channels towards the luminance, which stays the same, until the outlying one meets the
// limit: {1.2, 0.5, 0.5} has luminance 0.71 and becomes about {1, 0.586, 0.586}.
Rgb clip_color(Rgb c) {
  const float l = lum(c);
  const float n = std::min({c.r, c.g, c.b});
  const float x = std::max({c.r, c.g, c.b});
  if (n < 0) c = {l + (c.r - l) * l / (l - n), l + (c.g - l) * l / (l - n), l + (c.b - l) * l / (l - n)};
  if (x > 1) c = {l + (c.r - l) * (1 - l) / (x - l), l + (c.g - l) * (1 - l) / (x - l), l + (c.b - l) * (1 - l) / (x - l)};
  return c;
}
Rgb set_lum(Rgb c, float l) {
  // The luminance weights add up to 1, so adding `d` to each channel moves the luminance by
  // exactly `d`.
  const float d = l - lum(c);
  return clip_color({c.r + d, c.g + d, c.b + d});
}
float sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
Rgb set_sat(Rgb c, float s) {
  // Pointers are sorted, not values, so each write lands in its own channel of `c`.
  float* v[3] = {&c.r, &c.g, &c.b};
  std::sort(v, v + 3, [](float* a, float* b) { return *a < *b; });
  float& mn = *v[0];
  float& md = *v[1];
  float& mx = *v[2];
  if (mx > mn) {
    // Must come before `mx` and `mn` are overwritten. For {0.2, 0.6, 0.4} and s = 0.8 the result
    // is {0, 0.8, 0.4}.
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
    // Luminance is set last because changing the saturation shifts it.
    case Mix::Hue: return set_lum(set_sat(cs, sat(cb)), lum(cb));
    case Mix::Saturation: return set_lum(set_sat(cb, sat(cs)), lum(cb));
    case Mix::Color: return set_lum(cs, lum(cb));
    case Mix::Luminosity: return set_lum(cb, lum(cs));
    default: return {separable(mix, cb.r, cs.r), separable(mix, cb.g, cs.g), separable(mix, cb.b, cs.b)};
  }
}
// Composited by the formulas of W3C Compositing and Blending.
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
  // Weights of the source and the backdrop in the premultiplied sum.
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
  // Plus can exceed the range: 0.7 + 0.6 is cut to 1.
  auto c = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return {c(fa * s.r + fb * dst.r), c(fa * s.g + fb * dst.g), c(fa * s.b + fb * dst.b), c(fa * s.a + fb * dst.a)};
}

}  // namespace

void composite_row(std::uint32_t* dst, const std::uint32_t* src, const std::uint8_t* coverage, int n, BlendMode blend,
                   float alpha) {
  const bool skip_empty = keeps_dest_under_nothing(blend.compose);
  for (int x = 0; x < n; ++x) {
    if (coverage[x] == 0 || (skip_empty && src[x] == 0)) continue;
    Rgba sp = unpack(src[x]);
    sp = {sp.r * alpha, sp.g * alpha, sp.b * alpha, sp.a * alpha};
    const Rgba dp = unpack(dst[x]);
    const Rgba out = blend_pixel(sp, dp, blend);
    // Coverage fades the finished result, not the source, so Clear at coverage 128 still keeps
    // about half of the pixel.
    const float k = coverage[x] / 255.0f;
    dst[x] = pack({dp.r + (out.r - dp.r) * k, dp.g + (out.g - dp.g) * k, dp.b + (out.b - dp.b) * k,
                   dp.a + (out.a - dp.a) * k});
  }
}

void mask_by_luminance(std::uint32_t* dst, const std::uint32_t* src, const std::uint8_t* coverage, int n, float alpha) {
  for (int x = 0; x < n; ++x) {
    const unsigned m = coverage[x];
    // Outside the coverage the destination is kept, not cleared.
    if (m == 0) continue;
    const std::uint32_t p = src[x];
    // Colours are premultiplied, so transparent parts of the mask already count as dark.
    const double l = 0.2126 * (p & 0xff) + 0.7152 * ((p >> 8) & 0xff) + 0.0722 * ((p >> 16) & 0xff);
    const auto keep = static_cast<unsigned>(std::lround(std::clamp(l * alpha, 0.0, 255.0)));
    // Goes from 255 (keep everything) at no coverage to `keep` at full coverage; m = 128 with a
    // black mask gives 127.
    const unsigned f = 255 - m + span::div255(m * keep);
    const std::uint32_t d = dst[x];
    dst[x] = span::pack(span::div255((d & 0xff) * f), span::div255(((d >> 8) & 0xff) * f),
                        span::div255(((d >> 16) & 0xff) * f), span::div255((d >> 24) * f));
  }
}
}  // namespace platform::vector::raster
