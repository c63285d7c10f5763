/*
 * Draws a scene on the CPU and uploads the pixels to a texture, skipping work when little or
 * nothing changed. A draw marks new images, compares the scene's fingerprint, size and base with
 * the last one, rasterises if they differ, and notes which rectangles changed under a running
 * frame number. The frame path then looks up which frame the swap chain image last received and
 * joins the rectangles noted since, falling back to a whole upload when that history has a gap.
 * The order matters: the change must be noted before the surface image is served.
 */
#include "quorvel_raster/renderer.hpp"

#include <algorithm>
#include <variant>

#include "quorvel_hal/aviso.hpp"
#include "quorvel_hal/hal_error.hpp"
#include "quorvel_raster/huella.hpp"

namespace quorvel_raster {
namespace {
constexpr const char* kNombre = "rasteriser vectorial";
// Frames whose changes are kept, and swap chain images whose frames are: a swap chain holds a few.
constexpr std::size_t kCambiosGuardados = 8;
constexpr std::size_t kImagenesGuardadas = 8;

RasterError de_vector(RasterErrorKind kind, const platform::vector::RasterError& error) {
  return {kind, error.message};
}
}  // namespace

std::string to_string(const RasterError& error) {
  return std::string(kNombre) + (error.kind == RasterErrorKind::Init ? " init: " : " render: ") + error.texto;
}

std::string debug_string(const RasterError& error) {
  return std::string(error.kind == RasterErrorKind::Init ? "Init(" : "Render(") +
         quorvel_hal::debug_quoted(error.texto) + ")";
}

Renderer::Renderer(std::unique_ptr<platform::vector::Rasteriser> rasteriser)
    : vector_(std::move(rasteriser)) {}

namespace {
// Writes one line naming the adapter. Both factories call it before anything can fail, so the line
// appears even when making the rasteriser does not succeed.
void anunciar(const quorvel_hal::Hal& hal) {
  const auto info = hal.adapter.info();
  quorvel_hal::aviso::escribir(
      "quorvel-raster: {} sobre {} · {} ({})", "rasteriser vectorial en CPU + subida por cola",
      platform::gpu::debug_string(info.backend), info.name, platform::gpu::debug_string(info.device_type));
}

// The pixels the scene draws under an image id; none for an id it holds no pixels for.
std::shared_ptr<const std::vector<std::uint8_t>> pixeles_de(const platform::vector::Scene& scene,
                                                            std::uint64_t id) {
  const auto data = scene.images().find(id);
  return data != scene.images().end() ? data->second.pixels : nullptr;
}
}  // namespace

std::expected<Renderer, RasterError> Renderer::new_(const quorvel_hal::Hal& hal) {
  anunciar(hal);
  auto made = platform::vector::make_rasteriser();
  if (!made) return std::unexpected(de_vector(RasterErrorKind::Init, made.error()));
  return Renderer(std::move(*made));
}

Renderer Renderer::con_rasteriser(const quorvel_hal::Hal& hal,
                                  std::unique_ptr<platform::vector::Rasteriser> rasteriser) {
  anunciar(hal);
  return Renderer(std::move(rasteriser));
}

std::vector<std::uint64_t> Renderer::imagenes_vistas() const {
  std::vector<std::uint64_t> ids;
  for (const auto& v : imagenes_vistas_) ids.push_back(v.id);
  return ids;
}

// Answers the same question as marcar_imagenes but leaves the record and the rasteriser untouched,
// so it can be asked before a draw.
bool Renderer::imagenes_nuevas(const platform::vector::Scene& scene) const {
  for (const auto& patch : scene.encoding().resources.patches) {
    const auto* image = std::get_if<platform::vector::ImagePatch>(&patch);
    if (image == nullptr) continue;
    const auto vista = std::ranges::find(imagenes_vistas_, image->image_id, &ImagenVista::id);
    // Compares the pixel buffers by pointer, not by content. A record whose buffer has been freed
    // locks to null and so counts as new when the scene holds pixels for the id.
    if (vista == imagenes_vistas_.end() || vista->pixels.lock() != pixeles_de(scene, image->image_id)) {
      return true;
    }
  }
  return false;
}

bool Renderer::marcar_imagenes(const platform::vector::Scene& scene) {
  const auto& patches = scene.encoding().resources.patches;
  // Only a scene with no patches at all empties the record; one with just a gradient or a glyph
  // run keeps it. Images drawn afterwards are marked again.
  if (patches.empty()) {
    imagenes_vistas_.clear();
    return false;
  }
  bool marcadas = false;
  for (const auto& patch : patches) {
    const auto* image = std::get_if<platform::vector::ImagePatch>(&patch);
    if (image == nullptr) continue;
    const auto pixels = pixeles_de(scene, image->image_id);
    auto vista = std::ranges::find(imagenes_vistas_, image->image_id, &ImagenVista::id);
    if (vista != imagenes_vistas_.end()) {
      // Also covers an image drawn twice in one scene: the first patch records it, and the second
      // finds the same buffer.
      if (vista->pixels.lock() == pixels) continue;
      // Same id, other pixels: upload again.
      vista->pixels = pixels;
      vector_->mark_image_dirty(image->image_id);
      marcadas = true;
      continue;
    }
    // The record is in order of first marking, and seeing an image again does not move it, so the
    // front is the one recorded longest ago.
    if (imagenes_vistas_.size() >= kMaxImagenesVistas) imagenes_vistas_.erase(imagenes_vistas_.begin());
    imagenes_vistas_.push_back({image->image_id, pixels});
    vector_->mark_image_dirty(image->image_id);
    marcadas = true;
  }
  return marcadas;
}

std::expected<void, RasterError> Renderer::render(const quorvel_hal::Hal& hal,
                                                  const platform::vector::Scene& scene,
                                                  quorvel_hal::Frame& frame,
                                                  const platform::vector::Color& base, bool con_a) {
  frame.image_matches_a.reset();
  // A written since the last frame went into its image: that image holds A's pixels, not the frame's.
  if (!entregadas_.empty() && entregadas_.back().escrituras_a != frame.a_view.texture().writes()) {
    entregadas_.pop_back();
  }
  const bool directa = quorvel_hal::takes_pixels(frame);
  // When the image cannot take the pixels, the present needs them in A, so A is uploaded whatever
  // con_a says.
  const auto pixels = draw(hal, scene, frame.a_view, frame.width, frame.height, base, con_a || !directa);
  if (!pixels) return std::unexpected(pixels.error());
  const std::uint32_t imagen = frame.swapchain.image_index();
  // This image will get its contents from A, or nothing was drawn, so what was recorded for it no
  // longer describes it.
  if (!directa || pixels->empty()) std::erase_if(entregadas_, [&](const Entregada& e) { return e.imagen == imagen; });
  if (!pixels->empty() && directa) {
    subir_a_imagen(hal, frame, *pixels);
    // The image holds the scene: presenting draws nothing into it, whatever A holds.
    frame.image_matches_a = frame.a_view.texture().writes();
  }
  return {};
}

void Renderer::anotar(std::optional<std::vector<platform::vector::PixelRect>> partes) {
  // With eight entries kept, after frame 9 the list holds frames 2 to 9. Draws made through
  // render_to_view are numbered too, which keeps the chain of changes unbroken.
  if (cambios_.size() >= kCambiosGuardados) cambios_.erase(cambios_.begin());
  cambios_.push_back({++cuadro_, std::move(partes)});
}

std::optional<std::vector<platform::vector::PixelRect>> Renderer::faltan(const quorvel_hal::Frame& frame) const {
  const auto e = std::ranges::find(entregadas_, frame.swapchain.image_index(), &Entregada::imagen);
  // An image of a new swap chain, or one given back unshown, holds nothing known.
  if (e == entregadas_.end() || !frame.swapchain.pixels_kept()) return std::nullopt;
  // The list must reach back to the frame right after the image's own. With frames 2 to 9 kept, an
  // image holding frame 1 can be brought up to date; at frame 10 the list starts at 3 and the
  // image needs everything.
  if (cambios_.empty() || cambios_.front().cuadro > e->cuadro + 1) return std::nullopt;
  std::vector<platform::vector::PixelRect> partes;
  for (const Cambio& c : cambios_) {
    if (c.cuadro <= e->cuadro) continue;
    // One frame with unknown changes, such as a failed render, spoils the whole chain for images
    // older than it.
    if (!c.partes) return std::nullopt;
    partes.insert(partes.end(), c.partes->begin(), c.partes->end());
  }
  // The frame being drawn is already noted, so its own changes are included. An empty result means
  // the image is up to date and nothing is uploaded.
  return platform::vector::join_rects(std::move(partes));
}

void Renderer::subir_a_imagen(const quorvel_hal::Hal& hal, const quorvel_hal::Frame& frame,
                              std::span<const std::uint8_t> pixels) {
  const auto textura = frame.swapchain.texture();
  if (const auto partes = faltan(frame)) {
    for (const platform::vector::PixelRect& r : *partes) {
      // Byte offset of the rectangle's first pixel. In a frame 16 wide, (1, 1) starts at (16 + 1)
      // * 4 = 68; the full-frame stride then steps over the pixels beside the rectangle.
      const std::size_t desde = (static_cast<std::size_t>(r.y) * frame.width + r.x) * 4;
      hal.queue.write_texture_rgba8(textura, {r.x, r.y}, std::as_bytes(pixels.subspan(desde)), frame.width * 4,
                                    r.height, {r.width, r.height});
    }
  } else {
    hal.queue.write_texture_rgba8(textura, {0, 0}, std::as_bytes(pixels), frame.width * 4, frame.height,
                                  {frame.width, frame.height});
  }
  const std::uint32_t imagen = frame.swapchain.image_index();
  // Removing the old entry keeps one per image, and pushing at the end keeps the latest last,
  // which render relies on when it checks back().
  std::erase_if(entregadas_, [&](const Entregada& e) { return e.imagen == imagen; });
  if (entregadas_.size() >= kImagenesGuardadas) entregadas_.erase(entregadas_.begin());
  // Read after draw has uploaded to A, so this frame's own write is already in the count.
  entregadas_.push_back({imagen, cuadro_, frame.a_view.texture().writes()});
}

std::expected<void, RasterError> Renderer::render_to_view(const quorvel_hal::Hal& hal,
                                                          const platform::vector::Scene& scene,
                                                          const platform::gpu::TextureView& view,
                                                          std::uint32_t width, std::uint32_t height,
                                                          const platform::vector::Color& base) {
  const auto pixels = draw(hal, scene, view, width, height, base);
  if (!pixels) return std::unexpected(pixels.error());
  return {};
}

std::expected<std::span<const std::uint8_t>, RasterError> Renderer::draw(
    const quorvel_hal::Hal& hal, const platform::vector::Scene& scene, const platform::gpu::TextureView& view,
    std::uint32_t width, std::uint32_t height, const platform::vector::Color& base, bool subir) {
  // The fingerprint leaves image pixels out: pixels that changed under an id mark it dirty here.
  const bool imagenes_nuevas = marcar_imagenes(scene);
  const auto texture = view.texture();
  // The upload below sends tightly packed RGBA bytes through a queue write, so both the format and
  // the usage have to match before anything is rasterised.
  if (!texture.valid() || (texture.usage() & platform::gpu::usage::COPY_DST) == 0 ||
      texture.format() != platform::gpu::TextureFormat::Rgba8Unorm) {
    return std::unexpected(
        RasterError{RasterErrorKind::Render,
                    "the target must be a valid Rgba8Unorm texture with copy-destination usage"});
  }
  if (width > texture.width() || height > texture.height()) {
    return std::unexpected(
        RasterError{RasterErrorKind::Render, "the target texture is smaller than the scene size"});
  }
  // An empty size ends here: nothing is rasterised, uploaded or noted, and the empty span tells
  // render that there are no pixels to hand on.
  if (width == 0 || height == 0) return std::span<const std::uint8_t>{};
  const auto huella = huella::huella_escena(scene);
  const bool igual = !imagenes_nuevas && huella && ultimo_ && ultimo_->huella == *huella &&
                     ultimo_->width == width && ultimo_->height == height && ultimo_->base == base;
  std::span<const std::uint8_t> pixels;
  if (igual) {
    pixels = ultimo_->pixels;
    // A reused frame still gets its number, with an empty list: it changed nothing, and the
    // numbering stays continuous.
    anotar(std::vector<platform::vector::PixelRect>{});
  } else {
    // Dropped before rendering because its span points at pixels the next render replaces; if that
    // render fails, nothing is left to reuse.
    ultimo_.reset();
    const auto rendered = vector_->render(scene, width, height, base);
    if (!rendered) {
      // After a failure the rasteriser's pixels are unknown, so the next partial uploads may not
      // span this frame.
      anotar(std::nullopt);
      return std::unexpected(de_vector(RasterErrorKind::Render, rendered.error()));
    }
    pixels = *rendered;
    const auto cambio = vector_->changed();
    // The rectangles are copied out, since the list has to outlast later renders.
    anotar(cambio ? std::optional(std::vector<platform::vector::PixelRect>(cambio->begin(), cambio->end()))
                  : std::nullopt);
    if (huella) ultimo_ = Ultimo{*huella, width, height, base, pixels};
  }
  if (subir)
    hal.queue.write_texture(texture, {0, 0}, std::as_bytes(pixels), width * 4, height, {width, height});
  return pixels;
}
}  // namespace quorvel_raster
