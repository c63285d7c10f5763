#include "cpu_rasteriser.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "damage.hpp"
#include "span_ops.hpp"

namespace platform::vector::raster {
namespace {
// Commands added or dropped past which a frame is painted whole rather than compared.
constexpr std::size_t kMostEdits = 256;
// Parts of a frame smaller than this many pixels are painted on the calling thread alone.
constexpr std::size_t kAlonePixels = 64 * 1024;

// Rows per band: enough bands for every worker to take several (the costs of rows differ a lot),
// and bands tall enough that each draw's setup is shared by many rows. Four bands a worker, not
// rounded, so that on an even frame the last round keeps every worker busy.
int band_rows(int height, unsigned workers) {
  if (workers <= 1) return 64;
  const int bands = static_cast<int>(workers) * 4;
  return std::clamp((height + bands - 1) / bands, 16, 64);
}

// Whether `scene`, or retained content inside it, draws one of the images `ids`.
bool shows_any(const Scene& scene, std::span<const std::uint64_t> ids, int depth = 0) {
  for (const std::uint64_t id : ids) {
    if (scene.images().contains(id)) return true;
  }
  if (depth >= 64) return true;
  return std::ranges::any_of(scene.retained(), [&](const auto& c) { return c && shows_any(*c, ids, depth + 1); });
}

std::uint32_t premultiplied(const Color& c) {
  auto q = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
  const float a = q(c.a);
  auto ch = [&](float v) { return static_cast<unsigned>(std::lround(q(v) * a * 255.0f)); };
  return span::pack(ch(c.r), ch(c.g), ch(c.b), static_cast<unsigned>(std::lround(a * 255.0f)));
}
}  // namespace

void CpuRasteriser::paint(const Plan& plan, std::uint32_t* out, int width, int height, int stride, std::uint32_t base,
                          BandOrder* order) {
  const int rows = band_rows(height, workers_.size());
  auto paint_band = [&](std::size_t band, unsigned worker) {
    const int y0 = static_cast<int>(band) * rows;
    std::vector<std::uint32_t, UnsetAllocator<std::uint32_t>>& which = lists_[worker];
    plan.band(band, which);
    painters_[worker].paint(plan.commands(), which, out, width, stride, {0, y0, width, std::min(height, y0 + rows)},
                            base);
  };
  if (!order || workers_.size() == 1) {
    workers_.run(plan.bands(), paint_band);
    return;
  }
  const std::span<const std::uint32_t> bands = order->next(plan.bands(), rows);
  workers_.run(bands.size(), [&](std::size_t i, unsigned worker) {
    const auto start = std::chrono::steady_clock::now();
    paint_band(bands[i], worker);
    const auto took = std::chrono::steady_clock::now() - start;
    order->took(bands[i], std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
  });
}

void CpuRasteriser::paint_parts(std::span<const PixelBox> boxes, int width, int height, std::uint32_t base) {
  const int rows = band_rows(height, workers_.size());
  // Each band paints the least box holding its rows of the parts.
  struct Part {
    std::size_t band;
    PixelBox box;
  };
  std::vector<Part> parts;
  std::size_t pixels = 0;
  for (std::size_t band = 0; band < plan_.bands(); ++band) {
    const PixelBox rows_of{0, static_cast<int>(band) * rows, width, std::min(height, static_cast<int>(band + 1) * rows)};
    PixelBox box;
    for (const PixelBox& b : boxes) box = box.unite(b.intersect(rows_of));
    if (box.empty()) continue;
    parts.push_back({band, box});
    pixels += static_cast<std::size_t>(box.x1 - box.x0) * static_cast<std::size_t>(box.y1 - box.y0);
  }
  auto paint_part = [&](std::size_t i, unsigned worker) {
    std::vector<std::uint32_t, UnsetAllocator<std::uint32_t>>& which = lists_[worker];
    plan_.band(parts[i].band, which);
    painters_[worker].paint(plan_.commands(), which, frame_.data(), width, width, parts[i].box, base);
  };
  // A few thousand pixels cost less than waking the helpers.
  if (pixels < kAlonePixels) {
    for (std::size_t i = 0; i < parts.size(); ++i) paint_part(i, 0);
  } else {
    workers_.run(parts.size(), paint_part);
  }
}

std::optional<std::vector<PixelBox>> CpuRasteriser::damage(int width, int height, std::uint32_t base,
                                                           bool images_changed) {
  if (!painted_ || painted_->width != width || painted_->height != height || painted_->base != base ||
      images_changed) {
    return std::nullopt;
  }
  auto boxes = changed_boxes({painted_->signs, painted_->boxes}, {plan_.signs(), plan_.boxes()}, kMostEdits);
  if (!boxes) return std::nullopt;
  boxes->insert(boxes->end(), redrawn_.begin(), redrawn_.end());
  return boxes;
}

void CpuRasteriser::paint_areas() {
  std::size_t bands = 0;
  for (const Area& a : areas_) bands += a.plan->bands();
  workers_.run(bands, [&](std::size_t i, unsigned worker) {
    const Area* a = areas_.data();
    while (i >= a->plan->bands()) i -= a++->plan->bands();
    const int rows = band_rows(a->height, workers_.size());
    const int y0 = static_cast<int>(i) * rows;
    std::vector<std::uint32_t, UnsetAllocator<std::uint32_t>>& which = lists_[worker];
    a->plan->band(i, which);
    painters_[worker].paint(a->plan->commands(), which, a->out, a->width, a->stride,
                            {0, y0, a->width, std::min(a->height, y0 + rows)}, 0);
  });
}

const std::vector<Plan::IndexedDraw>* CpuRasteriser::index_of(const Plan::Retained& r) {
  DrawIndex& index = indices_[r.kept];
  if (index.of.owner_before(r.content) || r.content.owner_before(index.of) || index.of.expired()) {
    index.of = r.content;
    index.draws = Plan::index(*r.content);
  }
  return index.draws ? &*index.draws : nullptr;
}

std::expected<void, std::string> CpuRasteriser::update_kept(int width, int height) {
  // Every area is planned first and all are painted in one go: the quick bands of one fill in while
  // the slow ones of another are painted, and the workers wait for the last band once a frame.
  areas_.clear();
  redrawn_.clear();
  for (const Plan::Retained& r : plan_.retained()) {
    const PixelBox box = plan_.commands()[r.fill].shape.box.intersect({0, 0, width, height});
    if (!dirty_images_.empty() && shows_any(*r.content, dirty_images_)) r.kept->forget();
    const std::vector<PixelBox> areas = r.kept->update(r.key, r.place, box);
    // Each strip a pan uncovers draws only the draws that reach it, found without decoding the
    // rest; a layer drawn whole leaves out what misses the frame as its plan is built.
    const bool whole = areas.size() == 1 && areas[0] == box;
    const std::vector<Plan::IndexedDraw>* index = areas.empty() || whole ? nullptr : index_of(r);
    for (const PixelBox& area : areas) {
      // The area is drawn as a frame of its own, the content moved so that its corner is (0, 0).
      const int w = area.x1 - area.x0;
      const int h = area.y1 - area.y0;
      const geom::Affine place = geom::Affine::translate({-static_cast<double>(area.x0), -static_cast<double>(area.y0)}) * r.place;
      picks_.clear();
      if (index) {
        for (const Plan::IndexedDraw& d : *index) {
          const geom::Rect at = place.transform_rect_bbox(d.reach);
          if (!(at.x1 < 0 || at.y1 < 0 || at.x0 > w || at.y0 > h)) picks_.push_back(d.at);
        }
      }
      if (areas_.size() == area_plans_.size()) area_plans_.emplace_back();
      Plan& plan = area_plans_[areas_.size()];
      if (auto built = plan.build(*r.content, place, w, h, images_, glyphs_, masks_, rings_, workers_, nullptr,
                                  index ? &picks_ : nullptr);
          !built) {
        r.kept->forget();
        return built;
      }
      // Painted where the layer keeps it.
      plan.bin(band_rows(h, workers_.size()));
      areas_.push_back({&plan, r.kept->at(area), w, h, r.kept->stride()});
      redrawn_.push_back(area);
    }
  }
  paint_areas();
  return {};
}

std::expected<std::span<const std::uint8_t>, RasterError> CpuRasteriser::render(const Scene& scene, std::uint32_t width,
                                                                                std::uint32_t height, const Color& base) {
  if (width > kMaxRasterSide || height > kMaxRasterSide) {
    return std::unexpected(RasterError{RasterErrorKind::Render, "target size too large"});
  }
  if (width == 0 || height == 0) return std::span<const std::uint8_t>{};
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const std::uint64_t images_made = images_.made();
  auto built = plan_.build(scene, geom::Affine{}, w, h, images_, glyphs_, masks_, rings_, workers_, &kept_);
  if (built) built = update_kept(w, h);
  // Pixels an image id did not have last frame change what its draws paint.
  const bool images_changed = !dirty_images_.empty() || images_.made() != images_made;
  dirty_images_.clear();
  if (!built) {
    painted_.reset();
    changed_.reset();
    // Kept pixels may predate a dirty mark: the next frame draws every retained layer again.
    kept_.trim(0);
    images_.end_frame();
    masks_.end_frame();
    rings_.end_frame();
    workers_.rest();
    return std::unexpected(RasterError{RasterErrorKind::Render, built.error()});
  }
  frame_.resize(static_cast<std::size_t>(width) * height);
  plan_.bin(band_rows(h, workers_.size()));
  const std::uint32_t under = premultiplied(base);
  // The frame holds the last one painted: only where the two differ is painted again.
  const auto parts = damage(w, h, under, images_changed);
  if (parts) {
    std::vector<PixelRect> rects;
    const PixelBox frame{0, 0, w, h};
    for (const PixelBox& b : *parts) {
      const PixelBox in = b.intersect(frame);
      if (in.empty()) continue;
      rects.push_back({static_cast<std::uint32_t>(in.x0), static_cast<std::uint32_t>(in.y0),
                       static_cast<std::uint32_t>(in.x1 - in.x0), static_cast<std::uint32_t>(in.y1 - in.y0)});
    }
    changed_ = join_rects(std::move(rects));
    std::vector<PixelBox> joined;
    for (const PixelRect& r : *changed_) {
      joined.push_back({static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.x + r.width),
                        static_cast<int>(r.y + r.height)});
    }
    paint_parts(joined, w, h, under);
  } else {
    paint(plan_, frame_.data(), w, h, w, under, &frame_order_);
    changed_.reset();
  }
  if (!painted_) painted_ = Painted{};
  painted_->width = w;
  painted_->height = h;
  painted_->base = under;
  painted_->signs.assign(plan_.signs().begin(), plan_.signs().end());
  painted_->boxes.assign(plan_.boxes().begin(), plan_.boxes().end());
  // The next frame is a while away: the helpers need not wait for it awake.
  workers_.rest();
  images_.end_frame();
  masks_.end_frame();
  rings_.end_frame();
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(frame_.data()), frame_.size() * 4);
}
}  // namespace platform::vector::raster

namespace platform::vector {
std::string to_string(const RasterError& error) {
  return std::string(error.kind == RasterErrorKind::Init ? "cpu rasteriser init: " : "cpu rasteriser render: ") +
         error.message;
}

std::expected<std::unique_ptr<Rasteriser>, RasterError> make_rasteriser(const RasteriserOptions& options) {
  return std::unique_ptr<Rasteriser>(std::make_unique<raster::CpuRasteriser>(options.threads));
}
}  // namespace platform::vector
