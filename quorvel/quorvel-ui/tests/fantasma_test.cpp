// The drag ghost and the published node geometry.

#include "quorvel_ui/detail/fantasma.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "app_prueba.hpp"
#include "guion.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_ui/detail/geometria.hpp"

namespace {
using namespace std::chrono_literals;
using namespace prueba;
namespace fantasma = quorvel_ui::fantasma;
namespace geometria = quorvel_ui::geometria;
namespace ev = platform::window::event;
using quorvel_compositor::CargaArrastre;

TEST(Fantasma, the_box_follows_the_pointer_and_flips_at_the_edges) {
  // The expected boxes sit 14 px right of and below the pointer, 26 high, and as wide as the
  // content plus 20, held between 64 and 260. Where that would cross an edge the box moves to the
  // other side: 1270 + 14 + 120 passes 1280, so x is 1270 - 14 - 120 = 1136, and near the bottom y
  // is 790 - 14 - 26 = 750. With no room on either side x stops at 0.
  const struct {
    const char* caso;
    float cx, cy, contenido, ancho, alto;
    fantasma::Caja want;
  } cases[] = {
      {"short label, room everywhere", 5, 5, 10, 1280, 800, {19, 19, 64, 26}},
      {"content plus padding", 100, 100, 100, 1280, 800, {114, 114, 120, 26}},
      {"long label", 100, 100, 400, 1280, 800, {114, 114, 260, 26}},
      {"10 px from the right edge", 1270, 100, 100, 1280, 800, {1136, 114, 120, 26}},
      {"wider than the room on either side", 50, 100, 100, 100, 800, {0, 114, 120, 26}},
      {"near the bottom", 100, 790, 100, 1280, 800, {114, 750, 120, 26}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caso);
    EXPECT_EQ(fantasma::caja(c.cx, c.cy, c.contenido, c.ancho, c.alto), c.want);
  }
}

TEST(Fantasma, a_count_badge_shows_only_for_two_items_or_more) {
  const CargaArrastre uno{.etiqueta = "Nota", .datos = {}, .cuantos = 1};
  const CargaArrastre ninguno{.etiqueta = "Nota", .datos = {}, .cuantos = 0};
  const CargaArrastre tres{.etiqueta = "Nota", .datos = {}, .cuantos = 3};
  EXPECT_GT(fantasma::ancho_contenido(uno), 0);
  // A count of 0 is measured like a count of 1: neither reserves room for a badge.
  EXPECT_EQ(fantasma::ancho_contenido(uno), fantasma::ancho_contenido(ninguno));
  // The badge is at least 18 px wide, so the content must grow by more than that to leave a gap
  // beside the label.
  EXPECT_GT(fantasma::ancho_contenido(tres), fantasma::ancho_contenido(uno) + 18);

  for (const auto* carga : {&uno, &tres}) {
    SCOPED_TRACE(carga->cuantos);
    const fantasma::Caja caja{100, 50, 120, 26};
    quorvel_text::Typesetter typesetter;
    quorvel_layout::LayoutTree tree;
    // The checks below rely on mount order: node 0 is the root, 1 the box, 2 the label and 3 the
    // badge, which exists only from two items up.
    const auto mounted = quorvel_compositor::render::montaje::mount(tree, fantasma::vista<Msg>(*carga, caja));
    const quorvel_compositor::render::medicion::LeafMeasure measure(mounted, typesetter);
    const auto layout =
        tree.compute_with_measure_reciclando(mounted.root, 1280, 800, measure.function(), std::nullopt);
    ASSERT_TRUE(layout.has_value());
    ASSERT_EQ(mounted.nodes.size(), carga->cuantos >= 2 ? 4u : 3u);
    EXPECT_EQ(layout->get(mounted.nodes[1].layout_node), (quorvel_layout::Rect{100, 50, 120, 26}));
    const auto& label = mounted.nodes[2];
    ASSERT_TRUE(label.text.has_value());
    EXPECT_EQ(label.text->text, "Nota");
    EXPECT_EQ(label.text->max_lines, 1u);
    EXPECT_TRUE(label.text->ellipsis);
    if (carga->cuantos >= 2) {
      const auto badge = layout->get(mounted.nodes[3].layout_node);
      ASSERT_TRUE(badge.has_value());
      EXPECT_EQ(mounted.nodes[3].text->text, "3");
      EXPECT_EQ(badge->h, 18);
      EXPECT_GE(badge->w, 18);
    }
  }
}

TEST(Fantasma, a_dragged_payload_draws_its_ghost_under_the_pointer) {
  // The scripted call needs the bench, which does not exist yet while its own script is being
  // built. The lambda captures this pointer by reference and reads it only during run(), after it
  // has been set.
  Banco* self = nullptr;
  Banco b({
      llamar(10ms,
             [&] {
               auto& st = *self->rt->state;
               st.puntero.cursor_x = 600;
               st.puntero.cursor_y = 500;
               quorvel_ui::DragState<Msg> drag;
               drag.payload =
                   std::make_shared<const CargaArrastre>(CargaArrastre{.etiqueta = "Nota", .datos = {}, .cuantos = 1});
               st.puntero.drag = std::move(drag);
               // The drag is written straight into the runtime's state with no window event behind
               // it, so the redraw is requested by hand.
               st.window->request_redraw();
             }),
      a_ventana(20ms, ev::CloseRequested{}),
  });
  self = &b;
  // The box starts at (614, 514); 4 px in is still left of the text, and 13 px down is half its
  // height of 26. Red and green blend to 24 × 236/255 + 240 × 19/255 ≈ 40, and blue to about 44.
  b.run();
  // The box's fill (24, 24, 28) at 236/255 over the light background, left of the label.
  const auto p = pixel(1280, 600 + 14 + 4, 500 + 14 + 13);
  EXPECT_NEAR(p[0], 40, 3);
  EXPECT_NEAR(p[1], 40, 3);
  EXPECT_NEAR(p[2], 44, 3);
  EXPECT_EQ(pixel(1280, 590, 500), rgba(platform::vector::Color::rgba8(240, 240, 240)))
      << "nothing left of the pointer";
}

class GeometriaDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style runs the test program afresh for the child instead of continuing from a
  // fork, so process-wide counters start from their initial values there.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

/// The test scene; model 1 adds two nodes with geometry key 5, the first at the top.
quorvel_ui::View<Msg> con_claves(const Modelo& modelo) {
  // The base scene gives the root and its band, indices 0 and 1, so the first keyed node gets
  // index 2.
  auto root = vista_de(modelo);
  if (modelo.valor == 1) {
    for (float alto : {30.0f, 40.0f}) {
      quorvel_compositor::Style s;
      s.size = {platform::boxlayout::Dimension::length(50), platform::boxlayout::Dimension::length(alto)};
      root.fields.children.push_back(quorvel_ui::View<Msg>(s).geometry_key(5));
    }
  }
  return root;
}

// Plays three file drops, which the application turns into models 1, 2 and 3, and looks at the
// published geometry before the first and after each. The verdict leaves the child process as its
// exit code, so this never returns.
void publicaciones() {
  Banco* self = nullptr;
  std::vector<std::uint64_t> cuadros;
  std::vector<std::shared_ptr<const geometria::Geometria>> vistas;
  const auto mirar = [&] {
    cuadros.push_back(geometria::CUADRO.load());
    vistas.push_back(geometria::geometria());
  };
  Banco b({
      llamar(5ms, mirar),
      a_ventana(10ms, ev::DroppedFile{"1"}),
      llamar(15ms, mirar),
      a_ventana(20ms, ev::DroppedFile{"2"}),
      llamar(25ms, mirar),
      a_ventana(30ms, ev::DroppedFile{"3"}),
      llamar(35ms, mirar),
      a_ventana(40ms, ev::CloseRequested{}),
  });
  self = &b;
  static_cast<void>(self);
  // Must be set before run(), or the default scene, which has no geometry keys, would be drawn.
  b.sonda->view = con_claves;
  b.run();
  const bool nada_al_principio = cuadros[0] == 0 && vistas[0] == nullptr;
  // Two nodes share key 5, and the lookup must give the first, 30 px high; a key nobody uses gives
  // nothing.
  const bool con_claves = cuadros[1] == 1 && vistas[1] && vistas[1]->cuadro == 1 &&
                          vistas[1]->nodos.size() == 2 && vistas[1]->nodos[0].indice == 2 &&
                          vistas[1]->rect(5) == vistas[1]->nodos[0].rect && vistas[1]->rect(5)->h == 30 &&
                          !vistas[1]->rect(6);
  // Models 2 and 3 have no keyed nodes, yet the counter is expected to advance with an empty list,
  // so a reader can tell that the nodes are gone.
  const bool vacias =
      cuadros[2] == 2 && vistas[2]->nodos.empty() && cuadros[3] == 3 && vistas[3]->nodos.empty();
  // The snapshot taken at 15 ms must still hold its two nodes after later publications: a new one
  // replaces the shared pointer and leaves the old object as it was.
  const bool guardada = vistas[1]->nodos.size() == 2;
  // _Exit ends the child at once, without running destructors or exit handlers, so only this code
  // decides the result.
  std::_Exit(nada_al_principio && con_claves && vacias && guardada ? 0 : 1);
}

// The publication counter is process-wide: the case runs in a child of its own.
TEST_F(GeometriaDeathTest, keyed_nodes_are_published_and_their_disappearance_too) {
  EXPECT_EXIT(publicaciones(), testing::ExitedWithCode(0), "");
}
}  // namespace
