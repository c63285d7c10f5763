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
struct [[nodiscard]] RasterError {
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
/// same base, with no image pixels changed, is uploaded without being rasterised again. A surface
/// texture that still holds pixels this renderer gave it a few frames ago gets only the parts the
/// frames since changed.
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
  /// What one frame drawn changed of the one before; none when it may be all of it.
  struct Cambio {
    std::uint64_t cuadro = 0;
    std::optional<std::vector<platform::vector::PixelRect>> partes;
  };
  /// A swap chain image given a frame's pixels: the frame, and A's write count then (a frame that
  /// writes A after it draws A into the image instead).
  struct Entregada {
    std::uint32_t imagen = 0;
    std::uint64_t cuadro = 0;
    std::uint64_t escrituras_a = 0;
  };
  explicit Renderer(std::unique_ptr<platform::vector::Rasteriser> rasteriser);
  /// Notes what the frame just drawn changed.
  void anotar(std::optional<std::vector<platform::vector::PixelRect>> partes);
  /// The parts of the frame the surface texture lacks: none when it needs all of it.
  std::optional<std::vector<platform::vector::PixelRect>> faltan(const quorvel_hal::Frame& frame) const;
  /// Gives the surface texture the frame's pixels, only those it lacks when it can.
  void subir_a_imagen(const quorvel_hal::Hal& hal, const quorvel_hal::Frame& frame,
                      std::span<const std::uint8_t> pixels);
  /// Rasterises (or reuses the last pixels) and, with `subir`, uploads into the view's texture; the
  /// pixels.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, RasterError> draw(
      const quorvel_hal::Hal& hal, const platform::vector::Scene& scene,
      const platform::gpu::TextureView& view, std::uint32_t width, std::uint32_t height,
      const platform::vector::Color& base, bool subir = true);
  /// Marks new images and images with new pixels dirty; whether it marked any.
  bool marcar_imagenes(const platform::vector::Scene& scene);

  std::unique_ptr<platform::vector::Rasteriser> vector_;
  std::vector<ImagenVista> imagenes_vistas_;
  std::optional<Ultimo> ultimo_;
  /// The frames drawn, counted, and what the last few of them changed, oldest first.
  std::uint64_t cuadro_ = 0;
  std::vector<Cambio> cambios_;
  /// The swap chain images given pixels lately, the last one last.
  std::vector<Entregada> entregadas_;
};
}  // namespace quorvel_raster
