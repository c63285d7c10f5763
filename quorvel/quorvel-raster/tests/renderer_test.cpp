/*
 * Tests the scene renderer and the atlas texture, mostly on a noop GPU backend whose texture
 * contents and presented pixels can be read back. Fake rasterisers fill their output with the
 * render count, so a pixel's value tells which render it came from and whether an upload took
 * place. A window fixture carries frames through acquire, render and present to compare direct
 * copies, partial copies and blits. The last test repeats the basic uploads on a Vulkan driver
 * with validation on, and is skipped when there is none.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gpu/noop.hpp"
#include "platform/window/fake_window.hpp"
#include "platform/window/testing/drivers.hpp"
#include "platform/window/testing/x_server.hpp"
#include "platform/window/video.hpp"
#include "quorvel_hal/window_surface.hpp"
#include "quorvel_raster/gpu_atlas.hpp"
#include "quorvel_raster/renderer.hpp"

namespace {
using namespace quorvel_raster;
using namespace platform::gpu;
namespace vec = platform::vector;
using Px = std::array<std::uint8_t, 4>;

/// Records the dirty marks and answers every render with one colour, the number of renders so far.
class RasteriserFalso final : public vec::Rasteriser {
 public:
  // Keeps a reference to the caller's list, which must outlive the renderer that owns this object.
  explicit RasteriserFalso(std::vector<std::uint64_t>& marcas) : marcas_(marcas) {}
  std::expected<std::span<const std::uint8_t>, vec::RasterError> render(const vec::Scene&, std::uint32_t w,
                                                                        std::uint32_t h,
                                                                        const vec::Color&) override {
    // Starts at 1, so a rendered pixel can be told from a cleared one. The buffer is a member
    // because the returned span must stay valid until the next render.
    pixels_.assign(std::size_t{w} * h * 4, static_cast<std::uint8_t>(++veces));
    return pixels_;
  }
  // Public so that a test can read the count after giving the object away.
  int veces = 0;
  void mark_image_dirty(std::uint64_t id) override { marcas_.push_back(id); }

 private:
  std::vector<std::uint64_t>& marcas_;
  std::vector<std::uint8_t> pixels_;
};

// Puts the backend into a known state for the test. The reset comes first, or it could undo the
// flags set after it; the environment variable is removed so that it cannot choose another
// backend.
void entorno_noop() {
  platform::window::testing::keep_gpu_drivers_loaded();
  unsetenv("QUORVEL_WGPU_BACKEND");
  noop::reset();
  noop::control().enabled = true;
  noop::control().vulkan_hidden = true;
}

// Dereferences the result without a check: with the noop backend enabled, failure here means the
// test setup is broken.
quorvel_hal::Hal hal_noop() {
  entorno_noop();
  return *quorvel_hal::Hal::new_con_display(platform::window::FakeWindow::create({32, 32}));
}

// The scene holds one image patch and nothing else, which is enough to go through the renderer's
// image record.
vec::Scene escena_con(const vec::ImageData& imagen) {
  vec::Scene scene;
  scene.draw_image({.image = imagen}, vec::geom::Affine{});
  return scene;
}

// Sixteen bytes are 2 × 2 pixels of four bytes. Two calls give images of equal content but
// different ids.
vec::ImageData imagen_2x2() { return vec::ImageData::make(std::vector<std::uint8_t>(16, 200), 2, 2); }

TEST(RendererImages, marks_each_image_dirty_once_until_a_scene_without_resources) {
  const auto hal = hal_noop();
  std::vector<std::uint64_t> marcas;
  auto renderer = Renderer::con_rasteriser(hal, std::make_unique<RasteriserFalso>(marcas));
  const auto destino = quorvel_hal::create_intermediate(hal.device, 8, 8, usage::COPY_DST);
  const auto a = imagen_2x2();
  const auto b = imagen_2x2();
  const auto con_a = escena_con(a);
  ASSERT_TRUE(renderer.render_to_view(hal, con_a, destino.view, 8, 8, {}).has_value());
  // The second draw finds the same id with the same pixel buffer and must not mark it.
  ASSERT_TRUE(renderer.render_to_view(hal, con_a, destino.view, 8, 8, {}).has_value());
  EXPECT_EQ(marcas, (std::vector<std::uint64_t>{a.id}));

  // Here a is already recorded, so b alone is added to the marks.
  auto con_ambas = escena_con(a);
  con_ambas.draw_image({.image = b}, vec::geom::Affine{});
  ASSERT_TRUE(renderer.render_to_view(hal, con_ambas, destino.view, 8, 8, {}).has_value());
  EXPECT_EQ(marcas, (std::vector<std::uint64_t>{a.id, b.id}));
  EXPECT_EQ(renderer.imagenes_vistas(), (std::vector<std::uint64_t>{a.id, b.id}));

  // A solid fill needs no patch, so drawing this scene empties the record.
  vec::Scene sin_recursos;
  sin_recursos.fill(vec::Fill::NonZero, vec::geom::Affine{}, vec::Color{}, std::nullopt,
                    vec::geom::Rect{0, 0, 2, 2});
  ASSERT_TRUE(renderer.render_to_view(hal, sin_recursos, destino.view, 8, 8, {}).has_value());
  EXPECT_TRUE(renderer.imagenes_vistas().empty());
  ASSERT_TRUE(renderer.render_to_view(hal, con_a, destino.view, 8, 8, {}).has_value());
  // The final a.id comes from the draw after the record was emptied: the image is unchanged, but
  // the renderer no longer knows it.
  EXPECT_EQ(marcas, (std::vector<std::uint64_t>{a.id, b.id, a.id}));
}

TEST(RendererImages, marks_an_image_again_when_its_pixels_change) {
  const auto hal = hal_noop();
  std::vector<std::uint64_t> marcas;
  auto renderer = Renderer::con_rasteriser(hal, std::make_unique<RasteriserFalso>(marcas));
  const auto destino = quorvel_hal::create_intermediate(hal.device, 4, 4, usage::COPY_DST);
  const auto a = imagen_2x2();
  ASSERT_TRUE(renderer.render_to_view(hal, escena_con(a), destino.view, 4, 4, {}).has_value());
  // Same id, different buffer. Both a and nueva live to the end of the test, so the record's weak
  // pointers can still be locked on later draws.
  const auto nueva = a.with_pixels(std::vector<std::uint8_t>(16, 9));
  ASSERT_EQ(nueva.id, a.id);
  ASSERT_TRUE(renderer.render_to_view(hal, escena_con(nueva), destino.view, 4, 4, {}).has_value());
  ASSERT_TRUE(renderer.render_to_view(hal, escena_con(nueva), destino.view, 4, 4, {}).has_value());
  // The second mark is for the new pixels, and the third draw adds none.
  EXPECT_EQ(marcas, (std::vector<std::uint64_t>{a.id, a.id}));
}

// Draws 4106 images in one scene. The first ten are dropped from the record to make room, and the
// last one drawn is at its back.
TEST(RendererImages, keeps_a_bounded_record) {
  const auto hal = hal_noop();
  std::vector<std::uint64_t> marcas;
  auto renderer = Renderer::con_rasteriser(hal, std::make_unique<RasteriserFalso>(marcas));
  const auto destino = quorvel_hal::create_intermediate(hal.device, 1, 1, usage::COPY_DST);
  vec::Scene muchas;
  std::vector<vec::ImageData> imagenes;
  for (std::size_t i = 0; i < Renderer::kMaxImagenesVistas + 10; ++i) {
    // One pixel per image keeps the data small; what matters is that each has its own id.
    imagenes.push_back(vec::ImageData::make(std::vector<std::uint8_t>(4, 1), 1, 1));
    muchas.draw_image({.image = imagenes.back()}, vec::geom::Affine{});
  }
  ASSERT_TRUE(renderer.render_to_view(hal, muchas, destino.view, 1, 1, {}).has_value());
  EXPECT_EQ(renderer.imagenes_vistas().size(), Renderer::kMaxImagenesVistas);
  EXPECT_EQ(renderer.imagenes_vistas().back(), imagenes.back().id);
}

TEST(Renderer, uploads_the_last_scene_again_without_rasterising_it) {
  const auto hal = hal_noop();
  std::vector<std::uint64_t> marcas;
  auto falso = std::make_unique<RasteriserFalso>(marcas);
  // Taken before the move. It stays valid because moving the unique_ptr hands over the object
  // without relocating it.
  const RasteriserFalso& rasteriser = *falso;
  auto renderer = Renderer::con_rasteriser(hal, std::move(falso));
  const auto destino = quorvel_hal::create_intermediate(hal.device, 8, 8, usage::COPY_DST);
  // Scenes differing just in width, so their fingerprints differ through the path data.
  const auto rect = [](float w) {
    vec::Scene scene;
    scene.fill(vec::Fill::NonZero, vec::geom::Affine{}, vec::Color::rgba8(255, 0, 0), std::nullopt,
               vec::geom::Rect{0, 0, w, 4});
    return scene;
  };
  const auto a = rect(4);
  const auto b = rect(6);
  const auto imagen = imagen_2x2();
  const auto con_imagen = escena_con(imagen);
  const auto con_otros_pixels = escena_con(imagen.with_pixels(std::vector<std::uint8_t>(16, 9)));
  const vec::Color blanco{1, 1, 1, 1};
  // One row per draw, in order, with the total number of renders expected after it. A repeated
  // total means the draw had to reuse the last pixels.
  const struct {
    const char* paso;
    const vec::Scene* scene;
    std::uint32_t side;
    vec::Color base;
    int renders;
  } pasos[] = {
      {"first", &a, 8, {}, 1},
      {"the same scene", &a, 8, {}, 1},
      {"another scene", &b, 8, {}, 2},
      {"another base", &b, 8, blanco, 3},
      {"another size", &b, 4, blanco, 4},
      {"the same again", &b, 4, blanco, 4},
      {"a new image", &con_imagen, 4, blanco, 5},
      {"the image again", &con_imagen, 4, blanco, 5},
      {"new pixels under its id", &con_otros_pixels, 4, blanco, 6},
  };
  // 8 × 8 pixels of four bytes make 256 bytes, enough to clear the whole target.
  const std::vector<std::uint8_t> ceros(256, 0);
  for (const auto& p : pasos) {
    SCOPED_TRACE(p.paso);
    // Cleared in between: whatever is found afterwards was uploaded by this render.
    hal.queue.write_texture(destino.texture, {0, 0}, std::as_bytes(std::span(ceros)), 32, 8, {8, 8});
    ASSERT_TRUE(renderer.render_to_view(hal, *p.scene, destino.view, p.side, p.side, p.base).has_value());
    hal.queue.submit({});
    EXPECT_EQ(rasteriser.veces, p.renders);
    // The fake fills with its count, so the first byte proves that something was uploaded and that
    // it came from the latest render. At side 4 just the corner is written, which includes this
    // byte.
    EXPECT_EQ(noop::contents(destino.texture)[0], p.renders);
  }
}

TEST(Renderer, reports_its_adapter_and_refuses_targets_it_cannot_upload_to) {
  const auto hal = hal_noop();
  ::testing::internal::CaptureStderr();
  auto renderer = Renderer::new_(hal);
  const auto salida = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(renderer.has_value()) << to_string(renderer.error());
  EXPECT_EQ(salida,
            "quorvel-raster: rasteriser vectorial en CPU + subida por cola sobre Noop · noop (Cpu)\n");
  // The first target lacks copy-destination usage; the second has it but is 4 × 4 for an 8 × 8
  // scene. They fail the two separate checks in draw.
  const auto sin_copia = quorvel_hal::create_intermediate(hal.device, 8, 8);
  const auto chica = quorvel_hal::create_intermediate(hal.device, 4, 4, usage::COPY_DST);
  vec::Scene scene;
  EXPECT_EQ(renderer->render_to_view(hal, scene, sin_copia.view, 8, 8, {}).error().kind,
            RasterErrorKind::Render);
  EXPECT_EQ(renderer->render_to_view(hal, scene, chica.view, 8, 8, {}).error().kind, RasterErrorKind::Render);
  EXPECT_EQ(to_string(RasterError{RasterErrorKind::Init, "x"}), "rasteriser vectorial init: x");
  EXPECT_EQ(debug_string(RasterError{RasterErrorKind::Render, "y"}), "Render(\"y\")");
}

/// A 16×8 noop window with its surface and renderer, and a scene whose left half is red.
struct Ventana {
  // Members are destroyed in reverse order, so the renderer and surface go before the hal and the
  // window they were made from.
  std::shared_ptr<platform::window::FakeWindow> window;
  quorvel_hal::Hal hal;
  quorvel_hal::WindowSurface surface;
  Renderer renderer;
  vec::Scene scene;

  /// `copies`: the surface's images take copies.
  static Ventana make(bool copies) {
    entorno_noop();
    // Set after the reset and before the surface is created, so that the surface sees the
    // capability when it looks at what its images allow.
    if (copies) noop::control().capabilities.usages |= usage::COPY_DST;
    const auto window = platform::window::FakeWindow::create({16, 8});
    auto hal = *quorvel_hal::Hal::new_con_display(window);
    auto surface = *quorvel_hal::WindowSurface::new_(hal, window);
    ::testing::internal::CaptureStderr();
    // Its stderr is captured and dropped, because making a renderer writes the adapter line.
    auto renderer = *Renderer::new_(hal);
    (void)::testing::internal::GetCapturedStderr();
    vec::Scene scene;
    scene.fill(vec::Fill::NonZero, vec::geom::Affine{}, vec::Color::rgba8(255, 0, 0), std::nullopt,
               vec::geom::Rect{0, 0, 8, 8});
    return Ventana{window, std::move(hal), std::move(surface), std::move(renderer), std::move(scene)};
  }
};

TEST(Renderer, draws_the_scene_into_the_frame_intermediate) {
  // Without copy usage the image cannot take the pixels, so this follows the path through A and
  // the present's blit.
  auto v = Ventana::make(false);
  auto frame = v.surface.acquire();
  ASSERT_TRUE(frame.has_value());
  ASSERT_TRUE(v.renderer.render(v.hal, v.scene, *frame, {0, 0, 0, 1}).has_value());
  v.hal.queue.submit({});
  const auto pixels = noop::contents(frame->a_view.texture());
  const auto px = [&](std::uint32_t x, std::uint32_t y) {
    // Row-major offset for a frame 16 wide: (12, 2) starts at (2 * 16 + 12) * 4 = 176.
    const std::size_t at = (std::size_t{y} * 16 + x) * 4;
    return Px{pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
  };
  EXPECT_EQ(px(2, 2), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(12, 2), (Px{0, 0, 0, 255})) << "the base colour shows outside the shape";
  v.surface.present(std::move(*frame), v.hal);
  // Byte 0 is the red channel of pixel (0, 0), inside the red left half.
  EXPECT_EQ(noop::control().last_presented[0], 255);
}

TEST(Renderer, copies_the_frame_into_an_image_that_takes_copies_and_blits_otherwise) {
  struct Case {
    bool copies;       // the surface offers copy-dst
    bool drawn_over;   // a pass draws into A after the render
    bool blit;         // the present draws A into the image
    std::uint8_t red;  // what the window shows at (2, 2)
  };
  // Covers a blit because copies are refused, a copy that spares the blit, and a copy made out of
  // date by a later pass. In the last one A is cleared to blue, so the window must show red 0.
  for (const Case c : {Case{false, false, true, 255}, Case{true, false, false, 255}, Case{true, true, true, 0}}) {
    auto v = Ventana::make(c.copies);
    auto frame = v.surface.acquire();
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(v.renderer.render(v.hal, v.scene, *frame, {0, 0, 0, 1}).has_value());
    // The mark is set only when the pixels went straight into the image.
    EXPECT_EQ(frame->image_matches_a.has_value(), c.copies);
    if (c.drawn_over) {
      auto encoder = v.hal.device.create_command_encoder("over");
      // Clearing A through a pass raises its write count past the one noted in the frame, which is
      // how the present learns that the image no longer matches.
      encoder.begin_render_pass({.label = "over", .target = frame->a_view, .clear = Color{0, 0, 1, 1}}).end();
      v.hal.queue.submit({encoder.finish()});
    }
    // Taken right before the present, so the difference counts the blit alone and not the earlier
    // pass.
    const auto draws = noop::control().draws;
    v.surface.present(std::move(*frame), v.hal);
    EXPECT_EQ(noop::control().draws - draws, c.blit ? 1u : 0u) << c.copies << c.drawn_over;
    EXPECT_EQ(noop::control().last_presented[(2 * 16 + 2) * 4], c.red) << c.copies << c.drawn_over;
  }
}

/// Answers render k with every byte k, and says it changed only `parte`.
class RasteriserDeParte final : public vec::Rasteriser {
 public:
  std::expected<std::span<const std::uint8_t>, vec::RasterError> render(const vec::Scene&, std::uint32_t w,
                                                                        std::uint32_t h,
                                                                        const vec::Color&) override {
    // The whole buffer changes on every render although changed() admits to one rectangle. The
    // mismatch is deliberate: pixels outside the rectangle reveal which earlier frame was uploaded
    // there.
    pixels_.assign(std::size_t{w} * h * 4, static_cast<std::uint8_t>(++veces_));
    return pixels_;
  }
  void mark_image_dirty(std::uint64_t) override {}
  std::optional<std::span<const vec::PixelRect>> changed() const override {
    // The first render has nothing before it to compare with, so it reports that everything may
    // have changed.
    if (veces_ == 1) return std::nullopt;
    return std::span<const vec::PixelRect>(&parte_, 1);
  }

 private:
  int veces_ = 0;
  // Covers x 1 to 2 and y 1 to 2.
  vec::PixelRect parte_{1, 1, 2, 2};
  std::vector<std::uint8_t> pixels_;
};

TEST(Renderer, gives_an_image_that_kept_its_pixels_only_what_the_frames_since_changed) {
  auto v = Ventana::make(true);
  // Two images taking turns, each coming back with the pixels it had two frames earlier.
  noop::control().kept_images = 2;
  // Replaces the fixture's own renderer, so frame numbers and the record of images start from
  // nothing.
  auto renderer = Renderer::con_rasteriser(v.hal, std::make_unique<RasteriserDeParte>());
  // Frame k paints k everywhere but changes only the 2 × 2 pixels at (1, 1): the window shows
  // what was uploaded of each frame.
  float ancho = 1;
  // Shows one frame and returns the red byte at two places of the window. With pintado_encima a
  // pass draws over A after the render, so the present has to blit.
  auto mostrar = [&](bool pintado_encima = false) {
    // Each frame's scene differs from the last, so that each one is rasterised.
    vec::Scene escena;
    escena.fill(vec::Fill::NonZero, vec::geom::Affine{}, vec::Color::rgba8(255, 0, 0), std::nullopt,
                vec::geom::Rect{0, 0, ++ancho, 1});
    auto frame = v.surface.acquire();
    EXPECT_TRUE(frame.has_value());
    // con_a is false, so A is not written by the renderer and its write count moves only with the
    // pass below.
    EXPECT_TRUE(renderer.render(v.hal, escena, *frame, {0, 0, 0, 1}, false).has_value());
    if (pintado_encima) {
      auto encoder = v.hal.device.create_command_encoder("over");
      encoder.begin_render_pass({.label = "over", .target = frame->a_view, .clear = Color{0, 0, 1, 1}}).end();
      v.hal.queue.submit({encoder.finish()});
    }
    v.surface.present(std::move(*frame), v.hal);
    const auto& px = noop::control().last_presented;
    // The offsets are (16 + 1) * 4 = 68 for pixel (1, 1) and (5 * 16 + 9) * 4 = 356 for pixel (9,
    // 5).
    return std::pair{px[(1 * 16 + 1) * 4], px[(5 * 16 + 9) * 4]};  // inside the part, outside it
  };
  using P = std::pair<std::uint8_t, std::uint8_t>;
  EXPECT_EQ(mostrar(), (P{1, 1})) << "a new image takes the whole frame";
  EXPECT_EQ(mostrar(), (P{2, 2})) << "so does the second";
  EXPECT_EQ(mostrar(), (P{3, 1})) << "the first image gets the parts frames 2 and 3 changed";
  // The second image held frame 2 whole, so its outside stays 2 while the part moves on to 4.
  EXPECT_EQ(mostrar(), (P{4, 2}));
  // Frame 5 goes to the first image, but the blue clear of A replaces it there, giving red 0 in
  // both places.
  EXPECT_EQ(mostrar(true), (P{0, 0})) << "A drawn over goes into the image";
  // Frame 6 drops the record of the first image, which was the last one served. The second has its
  // own entry at frame 4 and gets the parts of frames 5 and 6.
  EXPECT_EQ(mostrar(), (P{6, 2})) << "the second image still holds frame 4";
  EXPECT_EQ(mostrar(), (P{7, 7})) << "the image that showed A's pixels takes the whole frame";
  noop::control().kept_images = 0;
}

// Compares partial uploads with a full picture, this time using the real rasteriser and the
// rectangles it reports. Any pixel missing from those rectangles would remain from an older frame
// and break the equality.
TEST(Renderer, frames_uploaded_in_parts_show_what_a_whole_upload_shows) {
  auto v = Ventana::make(true);
  // With three images in turn, an image coming back has missed the changes of two frames besides
  // the current one, so rectangles of several frames must be joined.
  noop::control().kept_images = 3;
  auto con_punto = [](float x, float y) {
    vec::Scene s;
    s.fill(vec::Fill::NonZero, vec::geom::Affine{}, vec::Color::rgba8(240, 240, 230), std::nullopt,
           vec::geom::Rect{0, 0, 16, 8});
    s.fill(vec::Fill::NonZero, vec::geom::Affine{}, vec::Color::rgba8(20, 90, 200, 200), std::nullopt,
           vec::geom::Circle{{x, y}, 2.5});
    // The red strip lies over the circle, so a circle near the top, as at (3, 2), also changes
    // pixels partly hidden by another shape.
    s.fill(vec::Fill::NonZero, vec::geom::Affine{}, vec::Color::rgba8(200, 30, 30), std::nullopt,
           vec::geom::Rect{0, 0, 16, 1});
    return s;
  };
  // The steps include a half-pixel move, jumps across the frame, a circle cut by the right and
  // bottom edges, and the same position twice, where the frame changes nothing but its image still
  // lacks earlier ones.
  for (const auto& [x, y] : std::vector<std::pair<float, float>>{
           {4, 4}, {4.5f, 4}, {9, 3}, {15.5f, 7.5f}, {15.5f, 7.5f}, {1, 6.25f}, {8, 4}, {3, 2}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const vec::Scene s = con_punto(x, y);
    auto frame = v.surface.acquire();
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(v.renderer.render(v.hal, s, *frame, {1, 1, 1, 1}, false).has_value());
    v.surface.present(std::move(*frame), v.hal);
    // A new rasteriser at every step has no previous frame, so its result is an independent whole
    // picture.
    auto entero = *vec::make_rasteriser();
    const auto esperado = entero->render(s, 16, 8, {1, 1, 1, 1});
    ASSERT_TRUE(esperado.has_value());
    EXPECT_EQ(noop::control().last_presented, std::vector<std::uint8_t>(esperado->begin(), esperado->end()));
  }
  noop::control().kept_images = 0;
}

TEST(Atlas, clips_uploads_to_its_side) {
  const auto hal = hal_noop();
  const gpu_atlas::RecursosAtlas recursos{
      .layout = hal.device.create_bind_group_layout(
          {.label = "atlas-bgl",
           .entries = {{0, stage::FRAGMENT, BindingKind::SampledTexture},
                       {1, stage::FRAGMENT, BindingKind::FilteringSampler}}}),
      .sampler = hal.device.create_sampler({.label = "atlas-sampler"}),
  };
  // A requested side of 0 has to give a 1 × 1 texture.
  const gpu_atlas::AtlasTextura uno(hal.device, recursos, 0);
  EXPECT_EQ(uno.lado(), 1u);
  EXPECT_EQ(uno.textura().width(), 1u);
  EXPECT_EQ(uno.textura().format(), TextureFormat::R8Unorm);
  EXPECT_EQ(uno.bind_group().label(), "quorvel-raster-gpu-atlas-bg");

  constexpr std::uint32_t lado = 16;
  // Rectangles are x, y, width, height, while the expected area is given by its corners, the far
  // one excluded. {14, 0, 10, 10} is cut at the right edge to x 14 to 16; those starting at the
  // side or with no width write nothing.
  const struct {
    std::array<std::uint32_t, 4> rect;
    std::array<std::uint32_t, 4> escrito;  // x0, y0, x1, y1
  } casos[] = {
      {{lado - 2, 0, 10, 10}, {lado - 2, 0, lado, 10}},
      {{lado, 0, 4, 4}, {0, 0, 0, 0}},
      {{0, lado, 4, 4}, {0, 0, 0, 0}},
      {{3, 3, 0, 5}, {0, 0, 0, 0}},
      {{1, 2, 3, 4}, {1, 2, 4, 6}},
      {{5, 10, 100, 100}, {5, 10, lado, lado}},
  };
  std::vector<std::uint8_t> imagen(lado * lado);
  // Values run from 1 to 251, so an uploaded byte is never mistaken for an untouched 0. As 251 is
  // no multiple of 16, a row read from the wrong offset would show.
  for (std::size_t i = 0; i < imagen.size(); ++i) imagen[i] = static_cast<std::uint8_t>(i % 251 + 1);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.rect[0] * 1000 + c.rect[1]);
    // A new texture per case, so nothing written by an earlier rectangle can remain.
    const gpu_atlas::AtlasTextura atlas(hal.device, recursos, lado);
    atlas.subir(hal.queue, imagen, c.rect);
    hal.queue.submit({});
    const auto out = noop::contents(atlas.textura());
    for (std::uint32_t y = 0; y < lado; ++y) {
      for (std::uint32_t x = 0; x < lado; ++x) {
        const bool dentro = x >= c.escrito[0] && x < c.escrito[2] && y >= c.escrito[1] && y < c.escrito[3];
        // Checks the whole texture: inside the clipped area each byte comes from the same place in
        // the image, and outside it stays 0.
        ASSERT_EQ(out[y * lado + x], dentro ? imagen[y * lado + x] : 0) << x << "," << y;
      }
    }
  }
  // An image too short for the rectangle is not read past its end.
  const gpu_atlas::AtlasTextura atlas(hal.device, recursos, lado);
  // The full square needs 15 * 16 + 16 = 256 bytes and just 20 are given, so the upload is dropped
  // as a whole, not shortened.
  atlas.subir(hal.queue, std::span(imagen).first(20), {0, 0, lado, lado});
  hal.queue.submit({});
  EXPECT_EQ(noop::contents(atlas.textura()), std::vector<std::uint8_t>(lado * lado, 0));
  EXPECT_TRUE(noop::control().submits > 0);
}

TEST(RendererVulkan, uploads_scenes_and_atlas_rows_on_the_driver) {
  platform::window::testing::keep_gpu_drivers_loaded();
  noop::reset();
  // Chooses the backend through the environment for the creation of the Hal alone; it is removed
  // again below so that later tests are unaffected.
  setenv("QUORVEL_WGPU_BACKEND", "vulkan", 1);
  ::testing::internal::CaptureStderr();
  auto bundle = quorvel_hal::Hal::new_generico(
      [](Backends b) { return Instance::create({.backends = b, .validation = true}); });
  (void)::testing::internal::GetCapturedStderr();
  unsetenv("QUORVEL_WGPU_BACKEND");
  if (!bundle) GTEST_SKIP() << "no Vulkan adapter (install mesa-vulkan-drivers for lavapipe)";
  const auto& hal = *bundle;
  ::testing::internal::CaptureStderr();
  auto renderer = *Renderer::new_(hal);
  (void)::testing::internal::GetCapturedStderr();
  // Made with the usages of the frame's intermediate A, so the upload is tried on the kind of
  // texture used in real frames.
  const auto a = quorvel_hal::create_intermediate(hal.device, 20, 10, quorvel_hal::USOS_INTERMEDIA_A);
  vec::Scene scene;
  scene.fill(vec::Fill::NonZero, vec::geom::Affine{}, vec::Color::rgba8(0, 0, 255), std::nullopt,
             vec::geom::Rect{10, 0, 20, 10});
  ASSERT_TRUE(renderer.render_to_view(hal, scene, a.view, 20, 10, {0, 0, 0, 1}).has_value());
  // The result is blitted into a second texture with copy-source usage and read from there, which
  // also shows that A can be sampled after the upload.
  const auto copia = hal.device.create_texture({.label = "test-readback",
                                                .width = 20,
                                                .height = 10,
                                                .usage = usage::RENDER_ATTACHMENT | usage::COPY_SRC});
  const TextureBlitter blitter(hal.device, TextureFormat::Rgba8Unorm);
  auto encoder = hal.device.create_command_encoder("test-readback");
  blitter.copy(hal.device, encoder, a.view, copia.create_view());
  hal.queue.submit({encoder.finish()});
  const auto rgba = hal.queue.read_texture(copia);
  // Pixel (15, 5) lies in the blue half; its bytes start at (5 * 20 + 15) * 4 = 460.
  EXPECT_EQ((Px{rgba[(5 * 20 + 15) * 4], rgba[(5 * 20 + 15) * 4 + 1], rgba[(5 * 20 + 15) * 4 + 2],
                rgba[(5 * 20 + 15) * 4 + 3]}),
            (Px{0, 0, 255, 255}));
  // The blue channel of (3, 5), left of the shape, where the black base must show.
  EXPECT_EQ(rgba[(5 * 20 + 3) * 4 + 2], 0);

  // Odd-width atlas strips: rows are w bytes apart in the upload.
  const gpu_atlas::RecursosAtlas recursos{
      .layout = hal.device.create_bind_group_layout(
          {.label = "atlas-bgl",
           .entries = {{0, stage::FRAGMENT, BindingKind::SampledTexture},
                       {1, stage::FRAGMENT, BindingKind::FilteringSampler}}}),
      .sampler = hal.device.create_sampler({.label = "atlas-sampler"}),
  };
  const gpu_atlas::AtlasTextura atlas(hal.device, recursos, 9);
  std::vector<std::uint8_t> imagen(81);
  for (std::size_t i = 0; i < imagen.size(); ++i) imagen[i] = static_cast<std::uint8_t>(i + 1);
  // Clipped to side 9 this is 2 × 3, six bytes with rows 2 apart; the next upload is one row of 3.
  // Neither stride is a multiple of four.
  atlas.subir(hal.queue, imagen, {7, 2, 10, 3});
  atlas.subir(hal.queue, imagen, {0, 0, 3, 1});
  hal.queue.submit({});
  // The atlas is not read back; the check is that the validation layer had nothing to say about
  // any of the uploads.
  EXPECT_EQ(hal.instance.validation_messages(), 0u);
}
}  // namespace
