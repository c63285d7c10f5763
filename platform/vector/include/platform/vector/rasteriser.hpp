#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vector/color.hpp"
#include "platform/vector/scene.hpp"

namespace platform::vector {
enum class RasterErrorKind { Init, Render };

/// Why a rasteriser could not be made (`Init`) or a scene could not be drawn (`Render`).
struct [[nodiscard]] RasterError {
  RasterErrorKind kind = RasterErrorKind::Render;
  std::string message;
  friend bool operator==(const RasterError&, const RasterError&) = default;
};

std::string to_string(const RasterError& error);

/// A rectangle of a frame's pixels.
struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// A few rectangles covering every pixel of `rects`: rectangles that overlap or nearly touch are
/// joined where their bounding box adds little, and past `most` of them the closest are joined.
std::vector<PixelRect> join_rects(std::vector<PixelRect> rects, std::size_t most = 8);

/// Turns scenes into premultiplied RGBA8 pixels on the CPU. Not thread-safe: use one per thread
/// (scenes carry their fonts and images, so any thread can rasterise any scene). A rasteriser may
/// share one frame's work among threads of its own.
class Rasteriser {
 public:
  virtual ~Rasteriser() = default;
  /// Draws `scene` over `base` (straight alpha) into width × height pixels, 4 bytes each, row after
  /// row without padding. The span stays valid until the next call.
  [[nodiscard]] virtual std::expected<std::span<const std::uint8_t>, RasterError> render(
      const Scene& scene, std::uint32_t width, std::uint32_t height, const Color& base) = 0;
  /// Forgets cached pixels of image `id`, so the next render reads them again.
  virtual void mark_image_dirty(std::uint64_t id) = 0;
  /// The parts of the frame in which the last render's pixels may differ from the render's before
  /// (outside them they are the same); none when it may have changed every pixel.
  [[nodiscard]] virtual std::optional<std::span<const PixelRect>> changed() const { return std::nullopt; }
};

/// The largest width or height `render` accepts.
inline constexpr std::uint32_t kMaxRasterSide = 16384;

struct RasteriserOptions {
  /// Threads that share a frame's work, the calling thread included; 0 means one per core.
  unsigned threads = 0;
};

/// The CPU rasteriser. Every thread count gives the same pixels.
[[nodiscard]] std::expected<std::unique_ptr<Rasteriser>, RasterError> make_rasteriser(
    const RasteriserOptions& options = {});
}  // namespace platform::vector
