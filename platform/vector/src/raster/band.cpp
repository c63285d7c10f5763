/*
 * Paints one band by replaying the chosen commands against a stack of layers whose bottom entry is
 * the frame itself. Fills and blurs are turned into coverage, mostly as runs one row at a time,
 * and blended with their paint into the top layer. A push opens a cleared buffer with a clip mask,
 * and the matching pop blends it into the layer below. The scan converter, coverage rows, alpha_
 * and src_ are scratch shared by these steps, so one shape's rows must be consumed before the next
 * shape begins.
 */
#include "band.hpp"

#include <algorithm>
#include <cstring>

#include "pixel_ops.hpp"
#include "span_ops.hpp"

namespace platform::vector::raster {
namespace {
// Rounds to nearest by adding a half and truncating, so 127.4 gives 127 and 254.5 gives 255. The
// input must not be negative.
std::uint8_t alpha8(float v) { return static_cast<std::uint8_t>(std::min(v, 255.0f) + 0.5f); }

// Alphas (0–255 scale) from which alpha8 gives 255.
constexpr float kOpaque = 254.5f;

// Coverages times `alpha255` as alphas, rounded as `alpha8` does. Byte stores may alias anything,
// so only distinct pointers (and a clamp after the conversion) let the loop run in vector registers.
void to_alphas(const float* __restrict cov, int n, float alpha255, std::uint8_t* __restrict out) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(std::min(static_cast<int>(cov[i] * alpha255 + 0.5f), 255));
}
}  // namespace

void BandPainter::paint(std::span<const Command> commands, std::span<const std::uint32_t> which, std::uint32_t* frame,
                        int width, int stride, const PixelBox& rows, std::uint32_t base) {
  const int y0 = rows.y0;
  const int y1 = rows.y1;
  // Scratch is sized by the frame's width and kept while that stays the same. Layer buffers are
  // dropped too, since their rows lie width_ pixels apart.
  if (width_ != width) {
    width_ = width;
    scan_.reset(width);
    alpha_.assign(static_cast<std::size_t>(width) + 2, 0);
    src_.assign(static_cast<std::size_t>(width) + 2, 0);
    layer_px_.clear();
    layer_mask_.clear();
  }
  y0_ = y0;
  y1_ = y1;
  // The base points at row y0, because Target::row subtracts y0 again; its width field holds the
  // frame's stride here.
  Target frame_rows{frame + static_cast<std::ptrdiff_t>(y0) * stride, y0, stride};
  for (int y = y0; y < y1; ++y) span::fill(frame_rows.row(y) + rows.x0, rows.x1 - rows.x0, base);
  stack_.clear();
  // The bottom entry has no push command, and pop would dereference that null, so each Pop must
  // match an earlier push in `which`.
  stack_.push_back({nullptr, frame_rows, nullptr, rows});
  for (std::size_t k = 0; k < which.size(); ++k) {
    const Command& c = commands[which[k]];
    switch (c.kind) {
      case Command::Kind::Nothing: break;
      case Command::Kind::PushLayer:
      case Command::Kind::PushLuma: push(c); break;
      case Command::Kind::Pop: pop(); break;
      case Command::Kind::Masks:
      case Command::Kind::Fill:
      case Command::Kind::Blur: {
        const Layer& top = stack_.back();
        const PixelBox r = (c.kind == Command::Kind::Blur ? c.blur->box() : c.shape.box).intersect(top.region);
        if (r.empty()) break;
        // The look-ahead follows `which`, not `commands`, so it sees the command that would really
        // be painted next. If the blur's own box was empty, the loop has already moved on and the
        // fill is drawn normally.
        if (c.kind == Command::Kind::Blur && k + 1 < which.size() && hides(commands[which[k + 1]])) {
          // A shadow under an opaque card: only what the card leaves showing is blurred and painted.
          paint_under(c, r, commands[which[++k]], top);
          break;
        }
        draw(c, r, top.target);
        break;
      }
      case Command::Kind::Group: {
        const Layer& top = stack_.back();
        for (const Command& part : c.parts) {
          const PixelBox r = part.shape.box.intersect(top.region);
          if (part.kind != Command::Kind::Nothing && !r.empty()) draw(part, r, top.target);
        }
        break;
      }
    }
  }
}

void BandPainter::draw(const Command& c, const PixelBox& r, const Target& target) {
  if (c.kind == Command::Kind::Masks) {
    paint_masks(c, r, target);
    return;
  }
  if (c.kind == Command::Kind::Fill) scan_.begin(*c.store, c.shape, r.y1);
  const auto* solid = std::get_if<SolidPaint>(&c.paint);
  if (c.kind == Command::Kind::Fill && c.shape.simple && solid) {
    // The scan converter may hand back several rows at once, and y advances by that number. It
    // must return at least one row for the loop to end.
    for (int y = r.y0; y < r.y1;) {
      const std::span<const span::CellRow> rows = scan_.cell_rows(y, r.y1 - y);
      span::blend_solid_cells(target.row(y), target.width, rows, r.x0, r.x1, solid->rgb, solid->alpha255);
      y += static_cast<int>(rows.size());
    }
    return;
  }
  for (int y = r.y0; y < r.y1; ++y) {
    // The row's ends, where its edges are, come into cache while its coverage is worked out.
    std::uint32_t* row = target.row(y);
    __builtin_prefetch(row + r.x0, 1);
    __builtin_prefetch(row + r.x1 - 1, 1);
    if (c.kind == Command::Kind::Fill) scan_.row(y, r.x0, r.x1, cov_);
    else c.blur->row(y, r.x0, r.x1, cov_);
    if (!cov_.runs.empty()) paint_row(c.paint, cov_, y, row);
  }
}

namespace {
// The paint's own opacity, 0–255.
float paint_alpha(const Paint& paint) {
  if (const auto* solid = std::get_if<SolidPaint>(&paint)) return solid->alpha255;
  if (const auto* img = std::get_if<ImagePaint>(&paint)) return img->alpha * 255;
  return 255;
}
}  // namespace

// Solid paints blend straight from their colour; others first have their n pixels written to src_,
// whose index 0 is column x0.
void BandPainter::paint_const(const Paint& paint, int y, std::uint32_t* row, int x0, int n, unsigned alpha) {
  if (const auto* solid = std::get_if<SolidPaint>(&paint)) {
    span::blend_solid(row + x0, n, solid->rgb, alpha);
    return;
  }
  fetch_src(paint, y, x0, n);
  span::blend_src(row + x0, src_.data(), n, alpha);
}

void BandPainter::paint_alphas(const Paint& paint, int y, std::uint32_t* row, int x0, int n, const std::uint8_t* alpha) {
  if (const auto* solid = std::get_if<SolidPaint>(&paint)) {
    span::blend_solid_mask(row + x0, n, solid->rgb, alpha);
    return;
  }
  fetch_src(paint, y, x0, n);
  span::blend_src_mask(row + x0, src_.data(), n, alpha);
}

void BandPainter::fetch_src(const Paint& paint, int y, int x0, int n) {
  // Solid paints must be handled by the caller: anything but a gradient is taken as an image, and
  // std::get throws otherwise.
  if (const auto* g = std::get_if<GradientPaint>(&paint)) fetch(*g, x0, y, n, src_.data());
  else fetch(std::get<ImagePaint>(paint), x0, y, n, src_.data());
}

bool BandPainter::hides(const Command& c) {
  const auto* solid = std::get_if<SolidPaint>(&c.paint);
  // The solid paint tested here is also what lets paint_under take the fill's paint with std::get
  // unchecked.
  return c.kind == Command::Kind::Fill && solid && solid->alpha255 >= kOpaque;
}

void BandPainter::paint_under(const Command& blur, const PixelBox& r, const Command& fill, const Layer& top) {
  PixelBox f = fill.shape.box.intersect(top.region);
  // With no visible fill, f becomes a box without rows at r's top, so the loop below covers just
  // the blur's rows and `filled` stays false.
  if (f.empty()) f = {r.x0, r.y0, r.x0, r.y0};
  else scan_.begin(*fill.store, fill.shape, f.y1);
  const float alpha255 = std::get<SolidPaint>(fill.paint).alpha255;
  // Spans the rows of both boxes, as the fill may reach above or below the blur and is painted
  // nowhere else.
  for (int y = std::min(r.y0, f.y0); y < std::max(r.y1, f.y1); ++y) {
    std::uint32_t* row = top.target.row(y);
    // The longest run the fill paints opaque hides the blur there.
    int h0 = r.x1;
    int h1 = r.x1;
    const bool filled = y >= f.y0 && y < f.y1;
    if (filled) {
      // The fill's coverage goes to over_ because the blur overwrites cov_ before the fill is
      // painted.
      scan_.row(y, f.x0, f.x1, over_);
      for (const Run& run : over_.runs) {
        // With alpha255 at 255, a cover of 0.999 gives 254.7 and hides the blur, while 0.99 gives
        // 252.5 and does not.
        if (!run.varying && run.cover * alpha255 >= kOpaque && run.x1 - run.x0 > h1 - h0) h0 = run.x0, h1 = run.x1;
      }
    }
    if (y >= r.y0 && y < r.y1) {
      auto part = [&](int x0, int x1) {
        if (x0 >= x1) return;
        blur.blur->row(y, x0, x1, cov_);
        if (!cov_.runs.empty()) paint_row(blur.paint, cov_, y, row);
      };
      // For a blur over columns 0 to 100 and an opaque run from 20 to 80, only 0 to 20 and 80 to
      // 100 are blurred. Without such a run h0 and h1 both equal r.x1, so the first call covers
      // the whole row.
      part(r.x0, std::min(h0, r.x1));
      part(std::max(h1, r.x0), r.x1);
    }
    if (filled && !over_.runs.empty()) paint_row(fill.paint, over_, y, row);
  }
}

void BandPainter::paint_row(const Paint& paint, const RowCoverage& rc, int y, std::uint32_t* row) {
  const float alpha255 = paint_alpha(paint);
  const float* cov = rc.cov.data();
  if (const auto* solid = std::get_if<SolidPaint>(&paint)) {
    for (const Run& run : rc.runs) {
      const int n = run.x1 - run.x0;
      if (run.varying) span::blend_solid_cover(row + run.x0, n, solid->rgb, cov + run.x0, alpha255);
      else span::blend_solid(row + run.x0, n, solid->rgb, alpha8(run.cover * alpha255));
    }
    return;
  }
  for (const Run& run : rc.runs) {
    const int n = run.x1 - run.x0;
    if (!run.varying) {
      paint_const(paint, y, row, run.x0, n, alpha8(run.cover * alpha255));
      continue;
    }
    // Coverage is indexed by frame column, but alpha_ is filled from index 0 for each run.
    to_alphas(cov + run.x0, n, alpha255, alpha_.data());
    paint_alphas(paint, y, row, run.x0, n, alpha_.data());
  }
}

void BandPainter::paint_masks(const Command& c, const PixelBox& r, const Target& target) {
  const float alpha255 = paint_alpha(c.paint);
  const bool scaled = alpha255 < 254.5f;
  const auto k = static_cast<unsigned>(alpha255 + 0.5f);
  for (const PlacedMask& m : c.masks) {
    // Clips the mask to the region; a mask placed at x = -3 in a region starting at 0 is read from
    // its column 3.
    const int x0 = std::max(m.x, r.x0);
    const int x1 = std::min(m.x + m.mask->width, r.x1);
    const int y0 = std::max(m.y, r.y0);
    const int y1 = std::min(m.y + m.mask->height, r.y1);
    if (x0 >= x1) continue;
    const int n = x1 - x0;
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* a = m.mask->alpha.data() + static_cast<std::ptrdiff_t>(y - m.y) * m.mask->width + (x0 - m.x);
      if (scaled) {
        for (int i = 0; i < n; ++i) alpha_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(span::div255(a[i] * k));
        a = alpha_.data();
      }
      paint_alphas(c.paint, y, target.row(y), x0, n, a);
    }
  }
}

void BandPainter::push(const Command& c) {
  const Layer& parent = stack_.back();
  Layer layer;
  layer.push = &c;
  layer.region = c.shape.box.intersect(parent.region);
  if (layer.region.empty()) {
    layer.region = {};
    // The empty layer is still pushed so that the matching pop finds it. Commands inside intersect
    // with its empty region and draw nothing.
    stack_.push_back(layer);
    return;
  }
  const std::size_t depth = stack_.size();
  const std::size_t size = static_cast<std::size_t>(width_) * static_cast<std::size_t>(y1_ - y0_);
  // Buffers are indexed by stack depth, and index 0 stays unused because the frame is the bottom
  // entry. Growing the outer vectors moves the inner ones without relocating their storage, so
  // pointers held by open layers remain valid.
  if (layer_px_.size() <= depth) {
    layer_px_.resize(depth + 1);
    layer_mask_.resize(depth + 1);
  }
  if (layer_px_[depth].size() < size) {
    layer_px_[depth].resize(size);
    layer_mask_[depth].resize(size);
  }
  layer.target = {layer_px_[depth].data(), y0_, width_};
  layer.mask = layer_mask_[depth].data();
  const PixelBox& r = layer.region;
  const auto n = static_cast<std::size_t>(r.x1 - r.x0);
  scan_.begin(*c.store, c.shape, r.y1);
  for (int y = r.y0; y < r.y1; ++y) {
    // The buffers are reused, so old pixels must go, but only inside the region, the part that pop
    // reads. Mask columns without a run stay 0 and are clipped away.
    std::memset(layer.target.row(y) + r.x0, 0, n * sizeof(std::uint32_t));
    std::uint8_t* m = layer.mask + static_cast<std::ptrdiff_t>(y - y0_) * width_;
    std::memset(m + r.x0, 0, n);
    scan_.row(y, r.x0, r.x1, cov_);
    for (const Run& run : cov_.runs) {
      if (!run.varying) {
        std::memset(m + run.x0, alpha8(run.cover * 255), static_cast<std::size_t>(run.x1 - run.x0));
        continue;
      }
      to_alphas(cov_.cov.data() + run.x0, run.x1 - run.x0, 255, m + run.x0);
    }
  }
  stack_.push_back(layer);
}

void BandPainter::pop() {
  // Copied, because pop_back destroys the entry. The region lies within the parent's, so every row
  // written below is valid in the target underneath.
  const Layer layer = stack_.back();
  stack_.pop_back();
  const PixelBox& r = layer.region;
  if (r.empty()) return;
  const Target& dst = stack_.back().target;
  const Command& c = *layer.push;
  const int n = r.x1 - r.x0;
  const bool normal = c.kind == Command::Kind::PushLayer && c.blend == BlendMode{};
  const unsigned alpha = alpha8(c.alpha * 255);
  for (int y = r.y0; y < r.y1; ++y) {
    std::uint32_t* d = dst.row(y) + r.x0;
    const std::uint32_t* s = layer.target.row(y) + r.x0;
    const std::uint8_t* m = layer.mask + static_cast<std::ptrdiff_t>(y - y0_) * width_ + r.x0;
    if (c.kind == Command::Kind::PushLuma) {
      mask_by_luminance(d, s, m, n, c.alpha);
    } else if (normal) {
      // Folds the layer's opacity into the clip mask, so the default blend mode needs a single
      // masked blend per row.
      for (int i = 0; i < n; ++i) alpha_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(span::div255(m[i] * alpha));
      span::blend_src_mask(d, s, n, alpha_.data());
    } else {
      composite_row(d, s, m, n, c.blend, c.alpha);
    }
  }
}
}  // namespace platform::vector::raster
