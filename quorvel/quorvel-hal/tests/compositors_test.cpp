/*
 * Checks the blur, colour filter and overlay passes by drawing into small textures and comparing
 * the pixels read back. The parameterised tests run on both the Noop and the Vulkan back end:
 * SetUp makes the device, textura and pintar prepare texels, grabar records and submits one
 * encoder, and leer fetches the result. TearDown also requires that validation stayed silent. The
 * last two tests need no such fixture: one counts the resources a blur creates, the other checks
 * the rectangle arithmetic alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "captura.hpp"
#include "hal_fixture.hpp"
#include "quorvel_hal/compositors.hpp"
#include "quorvel_hal/surface.hpp"

namespace {
using namespace quorvel_hal;
using namespace platform::gpu;
using Px = std::array<std::uint8_t, 4>;

/// A device on one back end, with RGBA8 textures that can be filled and read back.
class Passes : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    hal_test::entorno_limpio();
    if (GetParam() == Backend::Vulkan) {
      // The environment was just reset, so the Noop back end must be switched off and Vulkan made
      // visible for the variable below to select a real adapter.
      noop::control().enabled = false;
      noop::control().vulkan_hidden = false;
      setenv("QUORVEL_WGPU_BACKEND", "vulkan", 1);
    }
    // Swallows what is printed while the adapter is chosen; standard error returns when SetUp
    // ends.
    hal_test::CapturaStderr silencio;
    auto made =
        Hal::new_generico([](Backends b) { return Instance::create({.backends = b, .validation = true}); });
    // Cleared before the possible skip, so the choice of back end cannot leak into later tests.
    unsetenv("QUORVEL_WGPU_BACKEND");
    if (!made) GTEST_SKIP() << "no Vulkan adapter (install mesa-vulkan-drivers for lavapipe)";
    hal = *made;
  }
  void TearDown() override {
    // TearDown also runs after a skip, when there is no instance to ask.
    if (!hal.instance) return;
    EXPECT_EQ(hal.instance.validation_messages(), 0u);
  }

  // COPY_DST is added because the texels arrive through write_texture. The fill repeats the colour
  // every four bytes, with i % 4 picking the channel.
  Intermediate textura(std::uint32_t w, std::uint32_t h, Px color) {
    auto t = create_intermediate(hal.device, w, h, usage::COPY_DST);
    std::vector<std::byte> bytes(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte{color[i % 4]};
    hal.queue.write_texture(t.texture, {0, 0}, bytes, w * 4, h, {w, h});
    return t;
  }
  void pintar(const Intermediate& t, std::uint32_t x, std::uint32_t y, Px color) {
    std::vector<std::byte> bytes = {std::byte{color[0]}, std::byte{color[1]}, std::byte{color[2]},
                                    std::byte{color[3]}};
    hal.queue.write_texture(t.texture, {x, y}, bytes, 4, 1, {1, 1});
  }
  // Returns tightly packed RGBA8 rows. Noop contents are read directly, after an empty submission
  // has flushed the queued writes; on Vulkan the texture is blitted at equal size into one that
  // allows COPY_SRC, and that one is read.
  std::vector<std::uint8_t> leer(const Intermediate& t) {
    if (GetParam() == Backend::Noop) {
      hal.queue.submit({});
      return noop::contents(t.texture);
    }
    const auto copia = hal.device.create_texture({.label = "test-readback",
                                                  .width = t.texture.width(),
                                                  .height = t.texture.height(),
                                                  .usage = usage::RENDER_ATTACHMENT | usage::COPY_SRC});
    const TextureBlitter blitter(hal.device, TextureFormat::Rgba8Unorm);
    auto encoder = hal.device.create_command_encoder("test-readback");
    blitter.copy(hal.device, encoder, t.view, copia.create_view());
    hal.queue.submit({encoder.finish()});
    return hal.queue.read_texture(copia);
  }
  static Px px(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    // Texel (2, 1) of a texture 4 wide starts at byte (1 * 4 + 2) * 4 = 24.
    const std::size_t at = (std::size_t{y} * w + x) * 4;
    return {rgba.at(at), rgba.at(at + 1), rgba.at(at + 2), rgba.at(at + 3)};
  }
  // One call is one submission, which matters to passes whose uniforms are written through the
  // queue.
  template <class Record>
  void grabar(Record record) {
    auto encoder = hal.device.create_command_encoder("test");
    record(encoder);
    hal.queue.submit({encoder.finish()});
  }

  Hal hal;
};

// Four rows of five, one row per output channel: the weights of red, green, blue and alpha, then a
// constant. The identity has ones on the diagonal and no constants.
constexpr std::array<float, 20> kIdentidad = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
// Zero weights and a constant of 1 give 255 in each channel, whatever the input.
constexpr std::array<float, 20> kBlanco = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_P(Passes, blur_with_degenerate_input_changes_nothing) {
  auto t = textura(16, 16, {0, 0, 0, 255});
  // A diagonal has contrast both ways, so even a slight smear would show.
  for (std::uint32_t i = 0; i < 16; ++i) pintar(t, i, i, {255, 128, 7, 255});
  const auto antes = leer(t);
  BlurCompositor blur(hal.device);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::uint32_t w, h;
    std::array<float, 4> rect;
    float sigma;
  } casos[] = {
      {16, 16, {0, 0, 16, 16}, 0},   {16, 16, {0, 0, 16, 16}, -3}, {16, 16, {0, 0, 16, 16}, nan},
      {0, 16, {0, 0, 16, 16}, 2},    {16, 0, {0, 0, 16, 16}, 2},   {16, 16, {-20, 0, 10, 16}, 2},
      {16, 16, {0, -20, 16, 10}, 2}, {16, 16, {16, 0, 4, 4}, 2},
  };
  for (const auto& c : casos) {
    grabar(
        [&](CommandEncoder& e) { blur.blur(hal.device, hal.queue, e, t.view, c.w, c.h, c.rect, c.sigma); });
  }
  EXPECT_EQ(leer(t), antes);
  EXPECT_EQ(blur.scratch_width(), 0u) << "nothing drawn, no scratch made";
}

TEST_P(Passes, blur_kernel_reaches_three_sigma_capped_at_32_pixels) {
  // A bright column blurred horizontally: the spread ends exactly at the radius.
  auto t = textura(100, 4, {0, 0, 0, 0});
  // All rows are alike, so the vertical pass averages equal values and only the horizontal spread
  // is measured.
  for (std::uint32_t y = 0; y < 4; ++y) pintar(t, 50, y, {255, 255, 255, 255});
  BlurCompositor blur(hal.device);
  grabar([&](CommandEncoder& e) { blur.blur(hal.device, hal.queue, e, t.view, 100, 4, {0, 0, 100, 4}, 20); });
  const auto out = leer(t);
  double suma = 0;
  // Three sigma would be 60 pixels, so the cap of 32 applies. The divisor 800 is 2 * 20 * 20, and
  // the weights are normalised over the capped range only.
  for (int i = -32; i <= 32; ++i) suma += std::exp(-i * i / 800.0);
  const double borde = 255 * std::exp(-1024 / 800.0) / suma;  // about 1.6
  // 50 - 32 = 18 and 50 + 32 = 82 are the last columns reached; 17 and 83 must stay exactly zero.
  for (const std::uint32_t x : {18u, 82u}) EXPECT_NEAR(px(out, 100, x, 2)[3], borde, 1.0) << x;
  EXPECT_EQ(px(out, 100, 17, 2)[3], 0);
  EXPECT_EQ(px(out, 100, 83, 2)[3], 0);
  EXPECT_NEAR(px(out, 100, 50, 2)[3], 255 / suma, 1.0);
}

TEST_P(Passes, blur_of_a_flat_region_stays_flat_up_to_the_rectangle_edges) {
  // Rows next to the rectangle must be read fresh, not from whatever the scratch held.
  auto t = textura(32, 32, {200, 100, 50, 255});
  BlurCompositor blur(hal.device);
  // With sigma 2 the kernel reaches 6 rows, so row 10 of the rectangle draws on rows down to 4.
  // The horizontal pass therefore has to cover more rows than the rectangle itself.
  grabar([&](CommandEncoder& e) { blur.blur(hal.device, hal.queue, e, t.view, 32, 32, {2, 10, 20, 5}, 2); });
  const auto out = leer(t);
  for (std::uint32_t y = 10; y < 15; ++y) {
    for (std::uint32_t x = 2; x < 22; ++x) {
      const auto p = px(out, 32, x, y);
      ASSERT_NEAR(p[0], 200, 1) << x << "," << y;
      ASSERT_NEAR(p[1], 100, 1) << x << "," << y;
      ASSERT_NEAR(p[3], 255, 1) << x << "," << y;
    }
  }
}

TEST_P(Passes, blur_matches_the_separable_gaussian_with_clamped_edges) {
  // Noise blurred over a rectangle that reaches past the left and bottom edges, against the two
  // passes computed here: clamp-to-edge taps, the horizontal result stored as 8-bit, then the
  // vertical pass over it.
  constexpr std::uint32_t kW = 40, kH = 30;
  constexpr float kSigma = 2.5f;
  constexpr int kR = 8;  // ceil(3 sigma)
  auto t = create_intermediate(hal.device, kW, kH, usage::COPY_DST);
  std::vector<std::uint8_t> source(std::size_t{kW} * kH * 4);
  // A fixed seed gives the same noise in each run; the top byte of the state is used because the
  // low bits of such a generator repeat quickly.
  std::uint32_t state = 12345;
  for (auto& b : source) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  hal.queue.write_texture(t.texture, {0, 0}, std::as_bytes(std::span(source)), kW * 4, kH, {kW, kH});
  BlurCompositor blur(hal.device);
  // The rectangle spans x from -5 to 25 and y from 20 to 40, which clips to columns 0 to 24 and
  // rows 20 to 29.
  grabar([&](CommandEncoder& e) { blur.blur(hal.device, hal.queue, e, t.view, kW, kH, {-5, 20, 30, 20}, kSigma); });
  const auto out = leer(t);

  std::vector<double> weights;
  double total = 0;
  for (int i = -kR; i <= kR; ++i) total += weights.emplace_back(std::exp(-i * i / (2.0 * kSigma * kSigma)));
  // Clamping both coordinates imitates clamp-to-edge sampling: x = -3 reads column 0 and y = 32
  // reads row 29.
  const auto at = [](int x, int y, int c) {
    const auto row = static_cast<std::size_t>(std::clamp(y, 0, int{kH} - 1));
    const auto col = static_cast<std::size_t>(std::clamp(x, 0, int{kW} - 1));
    return (row * kW + col) * 4 + static_cast<std::size_t>(c);
  };
  std::vector<std::uint8_t> horizontal(source.size());
  for (int y = 0; y < int{kH}; ++y) {
    for (int x = 0; x < int{kW}; ++x) {
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int i = -kR; i <= kR; ++i)
          sum += weights[static_cast<std::size_t>(i + kR)] * source[at(x + i, y, c)];
        // Rounding here matters: the vertical pass works on stored bytes, and keeping full
        // precision would drift from the result under test.
        horizontal[at(x, y, c)] = static_cast<std::uint8_t>(std::lround(sum / total));
      }
    }
  }
  for (int y = 0; y < int{kH}; ++y) {
    for (int x = 0; x < int{kW}; ++x) {
      const bool inside = x < 25 && y >= 20;
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int i = -kR; i <= kR; ++i)
          sum += weights[static_cast<std::size_t>(i + kR)] * horizontal[at(x, y + i, c)];
        // Outside the clipped rectangle the source must survive. The tolerance of 1.5 leaves room
        // for rounding in the passes.
        const double expected = inside ? sum / total : source[at(x, y, c)];
        ASSERT_NEAR(out[at(x, y, c)], expected, 1.5) << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST_P(Passes, color_filter_writes_only_the_clipped_rectangle) {
  const struct {
    std::array<float, 4> rect;
    std::array<std::uint32_t, 4> blanco;  // x0, y0, x1, y1 expected white
  } casos[] = {
      {{-5, -5, 10, 10}, {0, 0, 5, 5}},
      {{6, 5, 100, 100}, {6, 5, 8, 8}},
      {{2.7f, 1.2f, 2, 3}, {2, 1, 4, 4}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.rect[0]);
    auto t = textura(8, 8, {10, 20, 30, 40});
    ColorFilterCompositor filtro(hal.device);
    grabar([&](CommandEncoder& e) { filtro.apply(hal.device, hal.queue, e, t.view, 8, 8, c.rect, kBlanco); });
    const auto out = leer(t);
    for (std::uint32_t y = 0; y < 8; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        const bool dentro = x >= c.blanco[0] && x < c.blanco[2] && y >= c.blanco[1] && y < c.blanco[3];
        const Px quiero = dentro ? Px{255, 255, 255, 255} : Px{10, 20, 30, 40};
        ASSERT_EQ(px(out, 8, x, y), quiero) << x << "," << y;
      }
    }
  }
}

TEST_P(Passes, color_filter_identity_keeps_pixels_and_a_matrix_mixes_channels) {
  auto t = textura(4, 4, {0, 0, 0, 0});
  pintar(t, 1, 1, {255, 0, 0, 255});
  pintar(t, 2, 1, {12, 200, 77, 128});
  const auto antes = leer(t);
  ColorFilterCompositor filtro(hal.device);
  grabar([&](CommandEncoder& e) {
    filtro.apply(hal.device, hal.queue, e, t.view, 4, 4, {0, 0, 4, 4}, kIdentidad);
  });
  EXPECT_EQ(leer(t), antes);
  // Swap red and blue; halve alpha.
  const std::array<float, 20> cambio = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0};
  grabar([&](CommandEncoder& e) {
    filtro.apply(hal.device, hal.queue, e, t.view, 4, 4, {0, 0, 4, 4}, cambio);
  });
  const auto out = leer(t);
  EXPECT_EQ(px(out, 4, 1, 1), (Px{0, 0, 255, 128}));
  EXPECT_EQ(px(out, 4, 2, 1), (Px{77, 200, 12, 64}));
}

// Source red and alpha are 128 over opaque blue. Pre-multiplied blending adds red as it is, giving
// 128; straight blending scales it by alpha first, 128 * 128 / 255 = 64. In both, blue keeps 255 -
// 128 = 127 and alpha sums to 255.
TEST_P(Passes, overlay_blends_pre_multiplied_unless_asked_for_straight) {
  const struct {
    const char* valor;
    Px quiero;
  } casos[] = {
      {nullptr, {128, 0, 127, 255}},
      {"straight-alpha", {128, 0, 127, 255}},
      {"  Straight ", {64, 0, 127, 255}},
      {"STRAIGHT", {64, 0, 127, 255}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(unset)");
    if (c.valor) {
      setenv("QUORVEL_OVERLAY_BLEND", c.valor, 1);
    } else {
      unsetenv("QUORVEL_OVERLAY_BLEND");
    }
    // Made anew for each case, after the variable is set, because the blend is settled at
    // construction.
    OverlayCompositor overlay(hal.device);
    auto destino = textura(4, 4, {0, 0, 255, 255});
    const auto fuente = textura(4, 4, {128, 0, 0, 128});
    grabar(
        [&](CommandEncoder& e) { overlay.composite(hal.device, hal.queue, e, destino.view, fuente.view); });
    const auto out = leer(destino);
    const auto p = px(out, 4, 2, 2);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(p[i], c.quiero[i], 1) << i;
  }
}

// The pipeline is made at the first use: the blend is still the one asked for when the compositor
// was made, through a move and a change of the variable in between.
TEST_P(Passes, overlay_blends_as_asked_when_made_though_its_first_use_comes_later) {
  for (const bool straight : {false, true}) {
    SCOPED_TRACE(straight ? "straight" : "pre-multiplied");
    if (straight) {
      setenv("QUORVEL_OVERLAY_BLEND", "straight", 1);
    } else {
      unsetenv("QUORVEL_OVERLAY_BLEND");
    }
    OverlayCompositor hecho(hal.device);
    // The variable is flipped to the opposite setting, so reading it late would produce the wrong
    // colour and be noticed.
    if (straight) {
      unsetenv("QUORVEL_OVERLAY_BLEND");
    } else {
      setenv("QUORVEL_OVERLAY_BLEND", "straight", 1);
    }
    OverlayCompositor overlay = std::move(hecho);
    auto destino = textura(4, 4, {0, 0, 255, 255});
    const auto fuente = textura(4, 4, {128, 0, 0, 128});
    grabar(
        [&](CommandEncoder& e) { overlay.composite(hal.device, hal.queue, e, destino.view, fuente.view); });
    const auto p = px(leer(destino), 4, 2, 2);
    const Px quiero = straight ? Px{64, 0, 127, 255} : Px{128, 0, 127, 255};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(p[i], quiero[i], 1) << i;
  }
  // The last round leaves the variable unset already; this keeps that true if the order of the
  // rounds changes.
  unsetenv("QUORVEL_OVERLAY_BLEND");
}

// With alpha 0 the target keeps its full weight and nothing is added; with alpha 255 its weight is
// zero.
TEST_P(Passes, overlay_of_transparent_pixels_keeps_the_target_and_opaque_ones_replace_it) {
  OverlayCompositor overlay(hal.device);
  auto destino = textura(4, 4, {9, 8, 7, 255});
  const auto antes = leer(destino);
  const auto transparente = textura(4, 4, {0, 0, 0, 0});
  grabar([&](CommandEncoder& e) {
    overlay.composite(hal.device, hal.queue, e, destino.view, transparente.view);
  });
  EXPECT_EQ(leer(destino), antes);
  // The source is smaller than the target and is stretched over it, so even the far corner (3, 3)
  // changes.
  const auto opaca = textura(2, 2, {1, 2, 3, 255});
  grabar([&](CommandEncoder& e) { overlay.composite(hal.device, hal.queue, e, destino.view, opaca.view); });
  EXPECT_EQ(px(leer(destino), 4, 3, 3), (Px{1, 2, 3, 255}));
}

TEST_P(Passes, overlay_rect_maps_pixels_to_device_coordinates) {
  OverlayCompositor overlay(hal.device);
  auto entero = textura(8, 8, {0, 0, 0, 255});
  auto por_rect = textura(8, 8, {0, 0, 0, 255});
  auto fuente = textura(2, 2, {0, 0, 0, 255});
  pintar(fuente, 0, 0, {255, 0, 0, 255});
  pintar(fuente, 1, 1, {0, 255, 0, 255});
  grabar([&](CommandEncoder& e) { overlay.composite(hal.device, hal.queue, e, entero.view, fuente.view); });
  // A rectangle covering the whole 8x8 target must equal the plain composite, which pins down both
  // the scale and the direction of y.
  grabar([&](CommandEncoder& e) {
    overlay.composite_rect(hal.device, hal.queue, e, por_rect.view, fuente.view, {0, 0, 8, 8}, 8, 8);
  });
  const auto a = leer(entero);
  EXPECT_EQ(leer(por_rect), a);
  EXPECT_EQ(px(a, 8, 0, 0), (Px{255, 0, 0, 255})) << "the source's top-left texel lands top-left";
  EXPECT_EQ(px(a, 8, 7, 7), (Px{0, 255, 0, 255}));

  // A sub-rectangle: only its pixels change.
  auto parcial = textura(8, 8, {0, 0, 0, 255});
  const auto blanca = textura(1, 1, {255, 255, 255, 255});
  grabar([&](CommandEncoder& e) {
    // Origin (2, 4) with size 3x2 covers columns 2 to 4 and rows 4 to 5, six pixels in all.
    overlay.composite_rect(hal.device, hal.queue, e, parcial.view, blanca.view, {2, 4, 3, 2}, 8, 8);
  });
  const auto out = leer(parcial);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      const bool dentro = x >= 2 && x < 5 && y >= 4 && y < 6;
      ASSERT_EQ(px(out, 8, x, y)[0], dentro ? 255 : 0) << x << "," << y;
    }
  }
}

// The second rectangle overwrites the first before the submission runs, so both draws land at the
// bottom right and the top left stays black. Callers that need different rectangles must submit
// between the draws.
TEST_P(Passes, overlay_draws_of_one_submission_share_the_last_rectangle) {
  OverlayCompositor overlay(hal.device);
  auto destino = textura(8, 8, {0, 0, 0, 255});
  const auto blanca = textura(1, 1, {255, 255, 255, 255});
  grabar([&](CommandEncoder& e) {
    overlay.composite_rect(hal.device, hal.queue, e, destino.view, blanca.view, {0, 0, 2, 2}, 8, 8);
    overlay.composite_rect(hal.device, hal.queue, e, destino.view, blanca.view, {6, 6, 2, 2}, 8, 8);
  });
  const auto out = leer(destino);
  EXPECT_EQ(px(out, 8, 0, 0)[0], 0);
  EXPECT_EQ(px(out, 8, 7, 7)[0], 255);
}

INSTANTIATE_TEST_SUITE_P(Backends, Passes, ::testing::Values(Backend::Noop, Backend::Vulkan),
                         [](const auto& param_info) { return std::string(debug_string(param_info.param)); });

// Uses the Noop back end for its creation counters, kept by label. The encoder is never submitted,
// since the resources are made while recording.
TEST(BlurScratch, is_kept_for_one_size_and_replaced_for_another) {
  hal_test::entorno_limpio();
  auto hal = hal_test::hal_noop(platform::window::FakeWindow::create({8, 8}));
  BlurCompositor blur(hal.device);
  const auto a = create_intermediate(hal.device, 16, 16);
  // The same number of texels as 16x16 but another shape, so comparing areas would wrongly keep
  // the old scratch.
  const auto b = create_intermediate(hal.device, 32, 8);
  auto encoder = hal.device.create_command_encoder("e");
  blur.blur(hal.device, hal.queue, encoder, a.view, 16, 16, {0, 0, 4, 4}, 1);
  blur.blur(hal.device, hal.queue, encoder, a.view, 16, 16, {4, 4, 4, 4}, 1);
  EXPECT_EQ(noop::control().textures_created["quorvel-blur-scratch"], 1u);
  blur.blur(hal.device, hal.queue, encoder, b.view, 32, 8, {0, 0, 4, 4}, 1);
  EXPECT_EQ(noop::control().textures_created["quorvel-blur-scratch"], 2u);
  EXPECT_EQ(blur.scratch_width(), 32u);
  EXPECT_EQ(blur.scratch_height(), 8u);
  EXPECT_EQ(noop::control().buffers_created["quorvel-blur-ubo-h"], 3u) << "uniforms are made per call";
}

// The result is x0, y0, x1, y1 in whole pixels. Far edges are clipped to the texture but near
// edges are only saturated: 5e9 becomes 4294967295 while x1 is 10. Such a rectangle is empty, and
// subtracting x0 from x1 unsigned would wrap, so compare them first.
TEST(TargetRectangle, clips_and_saturates) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::array<float, 4> rect;
    std::array<std::uint32_t, 4> quiero;
  } casos[] = {
      {{-5, -5, 10, 10}, {0, 0, 5, 5}},
      {{6, 5, 100, 100}, {6, 5, 10, 10}},
      {{1.9f, 2.9f, 1, 1}, {1, 2, 2, 3}},
      {{5e9f, 0, 1, 1}, {4294967295u, 0, 10, 1}},
      {{0, 0, inf, inf}, {0, 0, 10, 10}},
      {{-inf, 0, 3, 3}, {0, 0, 0, 3}},
      // A NaN edge falls back to the texture's edge.
      {{nan, nan, nan, nan}, {0, 0, 10, 10}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.rect[0]);
    EXPECT_EQ(rectangulo_objetivo(c.rect, 10, 10), c.quiero);
  }
}
}  // namespace
