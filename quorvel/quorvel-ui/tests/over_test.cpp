/*
 * Checks how over layers are cut to a region, drawn through a scratch texture and reused from one
 * frame to the next. The pure functions are tested directly, and the drawing is tested by running
 * scripted frames and reading back pixels, texture counts and log lines. Cases that depend on
 * environment switches run in a child process: the child sets its variables, draws two frames,
 * judges the result itself and reports it through its exit status. The parent looks at that status
 * alone.
 */
#include "quorvel_ui/detail/eventloop/over.hpp"

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_prueba.hpp"
#include "guion.hpp"
#include "quorvel_ui/detail/eventloop/perf.hpp"

namespace {
using namespace std::chrono_literals;
using namespace prueba;
namespace over = quorvel_ui::over;
namespace ev = platform::window::event;
namespace noop = platform::gpu::noop;
using platform::boxlayout::Dimension;
using platform::boxlayout::LengthPercentageAuto;

TEST(OverRegion, snaps_to_tiles_and_clips_to_the_frame) {
  const struct {
    const char* caso;
    std::array<float, 4> caja;
    std::optional<over::Region> want;
  } cases[] = {
      {"a 10 px layer at 40 with its margin", {32, 32, 58, 58}, over::Region{32, 32, 32, 32}},
      {"partly above and left", {-20, -20, 40, 40}, over::Region{0, 0, 64, 64}},
      {"over the bottom right corner", {1270, 790, 1300, 810}, over::Region{1248, 768, 32, 32}},
      {"wholly outside", {1300, 900, 1400, 1000}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caso);
    // Edges move outwards to multiples of 32 and are then cut at the frame. A box from 32 to 58
    // becomes 32 to 64, so 32 wide; one from 1270 to 1300 starts at 39 × 32 = 1248 and stops at
    // 1280.
    EXPECT_EQ(over::region_de(c.caja, 1280, 800), c.want);
  }
  // The share is by area: 32 × 32 = 1024 of 1,024,000 pixels is 0.1%.
  EXPECT_EQ(over::linea_recorte({32, 32, 32, 32}, 1280, 800),
            "[over] recorte 32x32 en (32,32) — 0.1% del frame 1280x800");
  EXPECT_EQ(over::linea_recorte({0, 0, 640, 400.5f}, 1280, 800),
            "[over] recorte 640x400.5 en (0,0) — 25.0% del frame 1280x800");
}

// Width is the one thing that varies, so two of these scenes differ in path coordinates and in no
// other section.
platform::vector::Scene rect(float w) {
  platform::vector::Scene scene;
  scene.fill(platform::vector::Fill::NonZero, platform::vector::geom::Affine{}, color_de(1), std::nullopt,
             platform::vector::geom::Rect{0, 0, w, 10});
  return scene;
}

TEST(OverRegion, the_scratch_line_names_the_sections_and_coordinates_that_changed) {
  over::EstadoOver estado;
  // estado carries the last scene from call to call. With nothing stored yet, every section counts
  // as changed and no coordinate pairs follow the bar.
  const auto primera = over::linea_scratch(estado, rect(10), false, false, 32, 32);
  EXPECT_TRUE(std::regex_match(
      primera, std::regex("\\[over\\] falla   scratch 32x32 reusa=false cambió: "
                          "path_tags,path_data,draw_tags,draw_data,transforms,resources \\| ")))
      << primera << " (no coordinates stored yet)";
  // Compared with the stored width of 10, so each differing coordinate prints as 10→20. The index
  // is left open because it depends on how the path is encoded.
  const auto segunda = over::linea_scratch(estado, rect(20), true, true, 32, 32);
  EXPECT_TRUE(std::regex_match(segunda,
                               std::regex("\\[over\\] ACIERTO scratch 32x32 reusa=true cambió: path_data \\| "
                                          "\\[[0-9]+\\] 10→20( \\[[0-9]+\\] 10→20)*")))
      << segunda;
  // The previous call stored the 20 px scene, so the same scene again has no difference to name.
  EXPECT_EQ(over::linea_scratch(estado, rect(20), true, true, 32, 32),
            "[over] ACIERTO scratch 32x32 reusa=true cambió: nada | ");
}

/// The test scene with a 10 × 10 over layer at (40, 40), in colour 1.
quorvel_ui::View<Msg> con_capa(const Modelo& modelo) {
  auto root = vista_de(modelo);
  quorvel_compositor::Style capa;
  capa.position = platform::boxlayout::Position::Absolute;
  capa.inset = {LengthPercentageAuto::length(40), LengthPercentageAuto::auto_(),
                LengthPercentageAuto::length(40), LengthPercentageAuto::auto_()};
  capa.size = {Dimension::length(10), Dimension::length(10)};
  root.fields.children.push_back(quorvel_ui::View<Msg>(capa).background(color_de(1)).over(true));
  return root;
}

// A band of colour 0 covers the top of the window: the layer sits on it.
TEST(OverLayers, are_composited_from_a_tile_aligned_scratch_texture_reused_while_the_size_holds) {
  // A process-wide counter that other tests may have raised, so the test compares it with its
  // starting value.
  const auto retenidos = quorvel_ui::eventloop::perf::RETENIDOS.load();
  Banco* self = nullptr;
  std::array<int, 4> first{};
  Banco b({
      llamar(5ms, [&] { first = pixel(1280, 45, 45); }),
      a_ventana(10ms, ev::RedrawRequested{}),  // a composite was a GPU pass: a full frame again
      a_ventana(20ms, ev::DroppedFile{"2"}),
      a_ventana(30ms, ev::CloseRequested{}),
  });
  self = &b;
  b.sonda->view = con_capa;
  b.run();
  EXPECT_EQ(first, rgba(color_de(1))) << "the over layer's pixels";
  EXPECT_EQ(pixel(1280, 45, 45), rgba(color_de(1)));
  // The region spans 32 to 64 while the layer spans 40 to 50, so these two points lie inside the
  // scratch texture but off the layer. They must show the band, which shows that the texture's
  // empty part is composited as transparent.
  EXPECT_EQ(pixel(1280, 35, 35), rgba(color_de(2))) << "the band under the layer's region, outside the layer";
  EXPECT_EQ(pixel(1280, 60, 60), rgba(color_de(2)));
  ASSERT_TRUE(self->rt->state->over.scratch.has_value());
  EXPECT_EQ(self->rt->state->over.scratch->width, 32u);
  EXPECT_EQ(self->rt->state->over.scratch->height, 32u);
  // Three frames were drawn with one texture created, so the later two reused it.
  EXPECT_EQ(noop::control().textures_created[over::kEtiquetaScratch], 1u);
  EXPECT_EQ(b.sonda->views, 3);
  EXPECT_EQ(quorvel_ui::eventloop::perf::RETENIDOS.load(), retenidos);
}

// The switches are read once per process: each case runs in a child with its environment.
class OverDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style starts the test binary afresh for the child, so no switch has been read
  // there yet. A plain fork would inherit values that earlier tests had already made the process
  // read.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

/// Two frames of the layer under the environment's switches; the [over] lines written.
std::vector<std::string> dos_cuadros() {
  Banco b({a_ventana(10ms, ev::DroppedFile{"2"}), a_ventana(20ms, ev::CloseRequested{})});
  b.sonda->view = con_capa;
  CapturaStderr captura;
  b.run();
  std::vector<std::string> lineas;
  // Keeps the order of writing, so the callers can index the lines by frame.
  for (auto& l : captura.lineas()) {
    if (l.starts_with("[over] recorte") || l.find(" scratch ") != std::string::npos)
      lineas.push_back(std::move(l));
  }
  return lineas;
}

// The exit status is the verdict the parent sees. _Exit skips static destructors and does not
// flush stdio, hence the explicit flush before it.
[[noreturn]] void terminar(bool ok, const std::vector<std::string>& lineas) {
  if (!ok) {
    for (const auto& l : lineas) std::fprintf(stderr, "%s\n", l.c_str());
  }
  std::fflush(nullptr);
  std::_Exit(ok ? 0 : 1);
}

void acierto_al_segundo() {
  // Must come before the first frame, since the value is read once. Even "0" turns the lines on.
  setenv("QUORVEL_DEBUG_OVER", "0", 1);
  const auto lineas = dos_cuadros();
  // Each frame writes a region line and then a scratch line, so two frames give four. The size is
  // tested first, which keeps the indexing in range.
  const bool ok =
      lineas.size() == 4 && lineas[0] == "[over] recorte 32x32 en (32,32) — 0.1% del frame 1280x800" &&
      lineas[1].starts_with("[over] falla   scratch 32x32 reusa=false cambió: ") && lineas[2] == lineas[0] &&
      lineas[3] == "[over] ACIERTO scratch 32x32 reusa=true cambió: nada | ";
  terminar(ok, lineas);
}

TEST_F(OverDeathTest, an_unchanged_over_scene_hits_the_cache_in_the_next_frame) {
  EXPECT_EXIT(acierto_al_segundo(), testing::ExitedWithCode(0), "");
}

void cuadro_entero_sin_cache() {
  setenv("QUORVEL_DEBUG_OVER", "", 1);
  setenv("QUORVEL_OVER_FULLFRAME", "", 1);
  setenv("QUORVEL_OVER_NOCACHE", "", 1);
  const auto lineas = dos_cuadros();
  // Without a region there is no "recorte" line, leaving one line per frame. The second frame
  // reuses the texture and still misses, because reusing the texture and hitting the scene cache
  // are separate matters.
  const bool ok = lineas.size() == 2 &&
                  lineas[0].starts_with("[over] falla   scratch 1280x800 reusa=false") &&
                  lineas[1].starts_with("[over] falla   scratch 1280x800 reusa=true") &&
                  pixel(1280, 45, 45) == rgba(color_de(1));
  terminar(ok, lineas);
}

TEST_F(OverDeathTest, whole_frame_textures_and_no_cache_rasterise_every_frame) {
  EXPECT_EXIT(cuadro_entero_sin_cache(), testing::ExitedWithCode(0), "");
}

void capas_apagadas() {
  setenv("QUORVEL_OVER_OFF", "", 1);
  const auto lineas = dos_cuadros();
  // The band shows through where the layer would be, and the scratch label has no entry among the
  // created textures.
  terminar(pixel(1280, 45, 45) == rgba(color_de(2)) &&
               noop::control().textures_created.count(over::kEtiquetaScratch) == 0,
           lineas);
}

TEST_F(OverDeathTest, switched_off_over_layers_are_not_drawn) {
  EXPECT_EXIT(capas_apagadas(), testing::ExitedWithCode(0), "");
}
}  // namespace
