#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/vector/color.hpp"
#include "platform/vector/rasteriser.hpp"
#include "platform/vector/scene.hpp"
#include "quorvel_hal/hal.hpp"
#include "quorvel_hal/surface.hpp"

namespace quorvel_raster {
enum class RasterErrorKind { Init, Render };

/// Why the scene rasteriser could not be made or could not draw a scene; `texto` is its message.
struct RasterError {
  RasterErrorKind kind = RasterErrorKind::Render;
  std::string texto;
  friend bool operator==(const RasterError&, const RasterError&) = default;
};
/// "rasteriser vectorial init: …" or "rasteriser vectorial render: …".
std::string to_string(const RasterError& error);
/// Init("…") or Render("…").
std::string debug_string(const RasterError& error);

/// Draws vector scenes into textures of the device: the scene is rasterised on the CPU and its pixels
/// are uploaded with a queue write, so the target needs copy-destination usage (intermediate A has it).
/// The pixels of the last scene drawn are kept: the same scene again, at the same size and over the
/// same base, with no image pixels changed, is uploaded without being rasterised again.
class Renderer {
 public:
  /// Reports the adapter it runs on and makes the CPU rasteriser.
  [[nodiscard]] static std::expected<Renderer, RasterError> new_(const quorvel_hal::Hal& hal);
  /// The same over a given vector rasteriser (tests).
  [[nodiscard]] static Renderer con_rasteriser(const quorvel_hal::Hal& hal,
                                               std::unique_ptr<platform::vector::Rasteriser> rasteriser);

  /// Renders into the frame's intermediate A at the frame's size, and into its surface texture too
  /// when that takes the pixels as they are (`quorvel_hal::takes_pixels`), which spares the present
  /// its blit. Without `con_a`, a surface texture that takes the pixels gets them alone and A keeps
  /// what it held: for frames in which nothing reads A.
  [[nodiscard]] std::expected<void, RasterError> render(const quorvel_hal::Hal& hal,
                                                        const platform::vector::Scene& scene,
                                                        quorvel_hal::Frame& frame,
                                                        const platform::vector::Color& base, bool con_a = true);
  /// Renders into any view whose texture is at least width × height with copy-destination usage.
  [[nodiscard]] std::expected<void, RasterError> render_to_view(const quorvel_hal::Hal& hal,
                                                                const platform::vector::Scene& scene,
                                                                const platform::gpu::TextureView& view,
                                                                std::uint32_t width, std::uint32_t height,
                                                                const platform::vector::Color& base);

  /// Whether the scene draws an image this renderer has not drawn with these pixels: the scene
  /// fingerprint leaves image pixels out, so a scene of the same fingerprint may still draw anew.
  bool imagenes_nuevas(const platform::vector::Scene& scene) const;

  /// Ids of the images already marked dirty once, oldest first.
  std::vector<std::uint64_t> imagenes_vistas() const;

  /// How many images the record keeps; past it the oldest is forgotten (and uploaded again if seen).
  static constexpr std::size_t kMaxImagenesVistas = 4096;

 private:
  struct ImagenVista {
    std::uint64_t id = 0;
    /// The pixels that were marked; new pixels under the same id are marked again.
    std::weak_ptr<const std::vector<std::uint8_t>> pixels;
  };
  /// The last scene rasterised, by fingerprint, and its pixels (held by the rasteriser until its
  /// next render).
  struct Ultimo {
    std::uint64_t huella = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    platform::vector::Color base;
    std::span<const std::uint8_t> pixels;
  };
  explicit Renderer(std::unique_ptr<platform::vector::Rasteriser> rasteriser);
  /// Rasterises (or reuses the last pixels) and, with `subir`, uploads into the view's texture; the
  /// pixels.
  std::expected<std::span<const std::uint8_t>, RasterError> draw(const quorvel_hal::Hal& hal,
                                                                 const platform::vector::Scene& scene,
                                                                 const platform::gpu::TextureView& view,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 const platform::vector::Color& base, bool subir = true);
  /// Marks new images and images with new pixels dirty; whether it marked any.
  bool marcar_imagenes(const platform::vector::Scene& scene);

  std::unique_ptr<platform::vector::Rasteriser> vector_;
  std::vector<ImagenVista> imagenes_vistas_;
  std::optional<Ultimo> ultimo_;
};
}  // namespace quorvel_raster
